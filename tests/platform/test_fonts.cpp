#include "platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtTest>

// The faces these tests need are installed by scripts/install-deps.sh (run);
// without them the forms would fall back to whatever face is there, so a
// missing face fails here rather than being passed over.
class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }

    void mingNamesResolveToTheMingFace() {
        const QString ming = QStringLiteral("AR PL UMing TW");
        QVERIFY2(QFontDatabase::hasFamily(ming),
                 "AR PL UMing TW is missing: install fonts-arphic-uming "
                 "(scripts/install-deps.sh run)");
        for (const QString& name : {QStringLiteral("新細明體"), QStringLiteral("細明體")}) {
            for (const bool bold : {false, true}) {
                const QFont font = layoutFont(name, 12, bold);
                QCOMPARE(font.pixelSize(), 12);
                const QFontInfo info(font);
                QVERIFY2(info.family() == ming, qPrintable(name + " -> " + info.family()));
                QCOMPARE(info.pixelSize(), 12);
                QCOMPARE(info.bold(), bold);
            }
        }
    }

    void msSansSerifResolvesToAPlainSans() {
        QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")),
                 "DejaVu Sans is missing: install fonts-dejavu-core (scripts/install-deps.sh run)");
        const QFont font = layoutFont("MS Sans Serif", 11);
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(!font.bold());
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(!info.fixedPitch());
    }
};

QTEST_MAIN(FontsTest)
#include "test_fonts.moc"
