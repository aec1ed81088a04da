#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons are glyphs of the Material Design Icons font (Debian's fonts-materialdesignicons-webfont,
// version 1.6), drawn into pixmaps, so no image files or SVG module are needed. The code points
// come from the font's own style sheet. Where the font has no outlined variant of an icon the
// filled one stands in.
namespace Mdi {
using Glyph = char32_t;
inline constexpr Glyph account = 0xF004;
inline constexpr Glyph accountCardDetails = 0xF5D2; // badge
inline constexpr Glyph accountMultiple = 0xF00E; // group
inline constexpr Glyph accountOutline = 0xF013;
inline constexpr Glyph accountPlus = 0xF014;
inline constexpr Glyph accountSearch = 0xF016;
inline constexpr Glyph alert = 0xF026;
inline constexpr Glyph alertCircle = 0xF028;
inline constexpr Glyph alertCircleOutline = 0xF5D6; // error (outlined)
inline constexpr Glyph alertOutline = 0xF02A;
inline constexpr Glyph apps = 0xF03B; // category
inline constexpr Glyph arrowLeft = 0xF04D;
inline constexpr Glyph arrowRight = 0xF054;
inline constexpr Glyph attachment = 0xF066;
inline constexpr Glyph backupRestore = 0xF06F;
inline constexpr Glyph broom = 0xF0E2;
inline constexpr Glyph bug = 0xF0E4;
inline constexpr Glyph bullhorn = 0xF0E6;
inline constexpr Glyph calendar = 0xF0ED;
inline constexpr Glyph calendarCheck = 0xF0EF;
inline constexpr Glyph calendarClock = 0xF0F0;
inline constexpr Glyph calendarPlus = 0xF0F3;
inline constexpr Glyph calendarToday = 0xF0F6;
inline constexpr Glyph chartBar = 0xF128;
inline constexpr Glyph chartLine = 0xF12A;
inline constexpr Glyph check = 0xF12C;
inline constexpr Glyph checkCircle = 0xF5E0;
inline constexpr Glyph checkCircleOutline = 0xF5E1;
inline constexpr Glyph chevronDown = 0xF140;
inline constexpr Glyph chevronRight = 0xF142;
inline constexpr Glyph chevronUp = 0xF143;
inline constexpr Glyph clipboardAccount = 0xF148;
inline constexpr Glyph clipboardCheck = 0xF14C;
inline constexpr Glyph clipboardText = 0xF14E;
inline constexpr Glyph clock = 0xF150;
inline constexpr Glyph close = 0xF156;
inline constexpr Glyph closeCircle = 0xF159;
inline constexpr Glyph closeCircleOutline = 0xF15A;
inline constexpr Glyph cloud = 0xF15F;
inline constexpr Glyph cloudCheck = 0xF160;
inline constexpr Glyph cloudDownload = 0xF162;
inline constexpr Glyph cloudOutline = 0xF163;
inline constexpr Glyph cloudOff = 0xF164; // cloud struck through
inline constexpr Glyph cloudSync = 0xF63F;
inline constexpr Glyph cloudUpload = 0xF167;
inline constexpr Glyph contentCopy = 0xF18F;
inline constexpr Glyph contentSave = 0xF193;
inline constexpr Glyph database = 0xF1B8;
inline constexpr Glyph databaseMinus = 0xF1B9;
inline constexpr Glyph deleteForever = 0xF5E8;
inline constexpr Glyph deleteIcon = 0xF1C0;
inline constexpr Glyph deleteSweep = 0xF5E9;
inline constexpr Glyph dotsVertical = 0xF1D9;
inline constexpr Glyph download = 0xF1DA;
inline constexpr Glyph emailOutline = 0xF1F0;
inline constexpr Glyph eye = 0xF208;
inline constexpr Glyph eyeOff = 0xF209;
inline constexpr Glyph file = 0xF214;
inline constexpr Glyph fileDocument = 0xF219;
inline constexpr Glyph fileOutline = 0xF224;
inline constexpr Glyph filePdfBox = 0xF226;
inline constexpr Glyph filterRemove = 0xF234;
inline constexpr Glyph folder = 0xF24B;
inline constexpr Glyph folderOutline = 0xF256;
inline constexpr Glyph foodApple = 0xF25B;
inline constexpr Glyph formatListBulleted = 0xF279;
inline constexpr Glyph heart = 0xF2D1;
inline constexpr Glyph heartPulse = 0xF5F6;
inline constexpr Glyph help = 0xF2D6;
inline constexpr Glyph helpCircle = 0xF2D7;
inline constexpr Glyph helpCircleOutline = 0xF625;
inline constexpr Glyph history = 0xF2DA;
inline constexpr Glyph home = 0xF2DC;
inline constexpr Glyph homeVariant = 0xF2DE;
inline constexpr Glyph hospital = 0xF2E0;
inline constexpr Glyph human = 0xF2E6;
inline constexpr Glyph information = 0xF2FC;
inline constexpr Glyph informationOutline = 0xF2FD;
inline constexpr Glyph keyVariant = 0xF30B;
inline constexpr Glyph lock = 0xF33E;
inline constexpr Glyph lockOutline = 0xF341;
inline constexpr Glyph login = 0xF342;
inline constexpr Glyph logout = 0xF343;
inline constexpr Glyph magnify = 0xF349;
inline constexpr Glyph menu = 0xF35C;
inline constexpr Glyph messageText = 0xF369;
inline constexpr Glyph minus = 0xF374;
inline constexpr Glyph needle = 0xF391;
inline constexpr Glyph notePlus = 0xF39C;
inline constexpr Glyph noteText = 0xF39E;
inline constexpr Glyph openInNew = 0xF3CC;
inline constexpr Glyph packageDown = 0xF3D4; // system update
inline constexpr Glyph paperclip = 0xF3E2;
inline constexpr Glyph pencil = 0xF3EB;
inline constexpr Glyph pencilBox = 0xF3EC;
inline constexpr Glyph phone = 0xF3F2;
inline constexpr Glyph pill = 0xF402;
inline constexpr Glyph plus = 0xF415;
inline constexpr Glyph plusCircle = 0xF417;
inline constexpr Glyph printer = 0xF42A;
inline constexpr Glyph qrcode = 0xF432;
inline constexpr Glyph qrcodeScan = 0xF433;
inline constexpr Glyph refresh = 0xF450;
inline constexpr Glyph school = 0xF474; // mortar board
inline constexpr Glyph security = 0xF483;
inline constexpr Glyph send = 0xF48A;
inline constexpr Glyph settings = 0xF493;
inline constexpr Glyph shareVariant = 0xF497;
inline constexpr Glyph shield = 0xF498;
inline constexpr Glyph shieldOutline = 0xF499;
inline constexpr Glyph stethoscope = 0xF4D9;
inline constexpr Glyph star = 0xF4CE;
inline constexpr Glyph sync = 0xF4E6;
inline constexpr Glyph timer = 0xF51B;
inline constexpr Glyph tooth = 0xF529;
inline constexpr Glyph undo = 0xF54C;
inline constexpr Glyph unfoldMore = 0xF54F;
inline constexpr Glyph upload = 0xF552;
inline constexpr Glyph viewList = 0xF572;
inline constexpr Glyph weightKilogram = 0xF5A2;
inline constexpr Glyph wifi = 0xF5A9;
inline constexpr Glyph wifiOff = 0xF5AA;
inline constexpr Glyph wrench = 0xF5B7;
} // namespace Mdi

namespace Icons {
// Reads the icon font that pixmap() and icon() draw with, if not read yet (it is read with
// the first icon otherwise); false when the font file is missing (the icons are then blank,
// the rest of the window works).
bool preload();
// The family of the icon font, registered with the font database on first use (which drops
// every font Qt had matched: not for the start-up, and pixmap() does not need it); empty when
// the font file is missing.
QString fontFamily();
// The glyph `size` logical pixels high in `color`, sharp on high-density screens.
QPixmap pixmap(Mdi::Glyph glyph, const QColor& color, int size);
QIcon icon(Mdi::Glyph glyph, const QColor& color, int size);
// The glyph as text in the icon font, for painting it directly.
QString text(Mdi::Glyph glyph);
} // namespace Icons
