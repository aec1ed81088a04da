#pragma once
// Placeholder until the stand-in backend lands.
