/*
 * Checks that, once installFontSubstitutes has run, layoutFont turns Windows font names into
 * installed faces of the size and weight asked for. Each test first asks QFontDatabase which
 * acceptable families exist and goes through QD_QSKIP_OR_FAIL when there is none. It then compares
 * both the QFont, which holds the request, and the QFontInfo, which tells the face really matched.
 */
#include "platform/fonts.h"
#include "tests/support/qtestskip.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtTest>

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }

    void mingNamesResolveToAMingFace() {
        const QStringList ming = {"AR PL UMing TW", "Noto Serif CJK TC"};
        QStringList installed;
        // Keeps the order of ming, so with both faces present installed.first() is AR PL UMing TW
        // and the last family check accepts only that one.
        for (const QString& f : ming)
            if (QFontDatabase::hasFamily(f)) installed << f;
        if (installed.isEmpty()) QD_QSKIP_OR_FAIL("no Traditional-Chinese Ming face installed");

        for (const QString& name : {QStringLiteral("新細明體"), QStringLiteral("細明體")}) {
            const QFont font = layoutFont(name, 12, true);
            QCOMPARE(font.pixelSize(), 12);
            QVERIFY(font.bold());
            const QFontInfo info(font);
            QVERIFY2(installed.contains(info.family()), qPrintable(name + " -> " + info.family()));
            QCOMPARE(info.family(), installed.first());  // in order of preference
            QCOMPARE(info.pixelSize(), 12);
            QVERIFY(info.bold());
        }
    }

    void msSansSerifResolvesToAPlainSans() {
        const QStringList sans = {"DejaVu Sans", "Noto Sans", "Liberation Sans"};
        bool any = false;
        for (const QString& f : sans) any = any || QFontDatabase::hasFamily(f);
        if (!any) QD_QSKIP_OR_FAIL("none of the plain sans faces is installed");

        const QFont font = layoutFont("MS Sans Serif", 11);
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(!font.bold());
        const QFontInfo info(font);
        QVERIFY2(sans.contains(info.family()), qPrintable(info.family()));
        QVERIFY(!info.fixedPitch());
    }
};

QTEST_MAIN(FontsTest)
#include "test_fonts.moc"
