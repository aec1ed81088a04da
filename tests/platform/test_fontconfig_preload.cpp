#include "platform/fontconfig_preload.h"

#include <QtTest>
#include <fontconfig/fontconfig.h>

class TestFontconfigPreload : public QObject {
    Q_OBJECT
private slots:
    // Once waited for, fontconfig has its configuration and the system's fonts; waiting again,
    // or with no preload under way, returns at once.
    void waitLeavesTheConfigurationRead() {
        {
            FontconfigPreload preload;
            FontconfigPreload::wait();
            FcConfig* config = FcConfigGetCurrent();
            QVERIFY(config);
            FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
            QVERIFY(fonts);
            QVERIFY(fonts->nfont > 0);
            FontconfigPreload::wait();
        }
        FontconfigPreload::wait();
        QVERIFY(FcConfigGetCurrent());
    }
};

QTEST_GUILESS_MAIN(TestFontconfigPreload)
#include "test_fontconfig_preload.moc"
