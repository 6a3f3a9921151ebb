#include "platform/errorreport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// Stands in for a message box: a nested event loop that the test closes.
struct NestedBox {
    QStringList shown;
    QList<QThread*> threads;
    std::function<void(const QString&)> whileOpen;  // runs inside the loop
    int openMs = 50;

    void operator()(const QString& message) {
        shown << message;
        threads << QThread::currentThread();
        QEventLoop loop;
        if (whileOpen) QTimer::singleShot(0, [this, message] { whileOpen(message); });
        QTimer::singleShot(openMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

}  // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ErrorReport::instance().setPresenter({}); }

    void sameFaultDoesNotStackWhileItsBoxIsOpen() {
        auto box = std::make_shared<NestedBox>();
        auto& report = ErrorReport::instance();
        // A lasting fault: a timer inside the open box reports it again and again.
        box->whileOpen = [](const QString& m) {
            for (int i = 0; i < 3; ++i) ErrorReport::instance().report(m);
        };
        report.setPresenter([box](const QString& m) { (*box)(m); });
        const int before = report.suppressed();

        const QString fault = QStringLiteral("Cannot append to file \"/tmp/a.txt\". No such file");
        report.report(fault);
        // Reported again before its box has opened: still one box.
        report.report(fault);
        QTRY_COMPARE(box->shown, QStringList{fault});
        QTRY_COMPARE(report.suppressed() - before, 4);

        // Once the box is closed the fault is shown again.
        box->whileOpen = {};
        QTest::qWait(box->openMs * 2);
        report.report(fault);
        QTRY_COMPARE(box->shown, (QStringList{fault, fault}));
    }

    void differentFaultsStack() {
        auto box = std::make_shared<NestedBox>();
        const QString first = QStringLiteral("first");
        const QString second = QStringLiteral("second");
        box->whileOpen = [first, second](const QString& m) {
            if (m == first) {
                ErrorReport::instance().report(second);  // opens a box on top
                ErrorReport::instance().report(first);   // still open underneath
            }
        };
        ErrorReport::instance().setPresenter([box](const QString& m) { (*box)(m); });
        const int before = ErrorReport::instance().suppressed();
        ErrorReport::instance().report(first);
        QTRY_COMPARE(box->shown, (QStringList{first, second}));
        QCOMPARE(ErrorReport::instance().suppressed() - before, 1);
    }

    // A missing quote log fails its reader and its writer with two messages:
    // one fault, one box. Another file's failure is another fault.
    void failuresOfOneFileAreOneFault() {
        auto box = std::make_shared<NestedBox>();
        const QString reading = QStringLiteral("Cannot open file \"a.txt\". No such file");
        const QString appending = QStringLiteral("Cannot append to file \"a.txt\". No such file");
        const QString watchlist = QStringLiteral("Cannot open file \"rec.ini\". No such file");
        box->whileOpen = [=](const QString& m) {
            if (m != reading) return;
            guarded([=] { throw FileError(appending.toStdString(), "./a.txt"); });
            guarded([=] { throw FileError(watchlist.toStdString(), "rec.ini"); });
        };
        ErrorReport::instance().setPresenter([box](const QString& m) { (*box)(m); });
        guarded([=] { throw FileError(reading.toStdString(), "a.txt"); });
        QTRY_COMPARE(box->shown, (QStringList{reading, watchlist}));
    }

    // A handler that fails on every tick of its timer, as the relay does while
    // the quote log is missing: the box opens after the handler has returned,
    // so the timer, and another one, go on firing while it is open.
    void timersGoOnWhileTheBoxOfTheirFaultIsOpen() {
        auto box = std::make_shared<NestedBox>();
        box->openMs = 500;
        ErrorReport::instance().setPresenter([box](const QString& m) { (*box)(m); });
        int failing = 0, other = 0, failingInBox = 0, otherInBox = 0;
        bool boxOpen = false;
        QTimer failingTimer, otherTimer;
        // Both stop while the box is still open, so that it is the only one.
        box->whileOpen = [&](const QString&) {
            boxOpen = true;
            QTimer::singleShot(300, [&] {
                failingTimer.stop();
                otherTimer.stop();
            });
        };
        failingTimer.setInterval(20);
        otherTimer.setInterval(20);
        QObject::connect(&failingTimer, &QTimer::timeout, [&] {
            guarded([&] {
                ++failing;
                if (boxOpen) ++failingInBox;
                throw std::runtime_error("the quote log is missing");
            });
        });
        QObject::connect(&otherTimer, &QTimer::timeout, [&] {
            ++other;
            if (boxOpen) ++otherInBox;
        });
        const int before = ErrorReport::instance().suppressed();
        failingTimer.start();
        otherTimer.start();
        // The box is a nested loop: this returns once it has closed.
        QTRY_VERIFY(boxOpen && !failingTimer.isActive());
        QTest::qWait(box->openMs);
        QVERIFY2(failingInBox >= 5, qPrintable(QString::number(failingInBox)));
        QVERIFY2(otherInBox >= 5, qPrintable(QString::number(otherInBox)));
        // Every failure while the box was open was one fault: no second box.
        QCOMPARE(box->shown, QStringList{QStringLiteral("the quote log is missing")});
        QCOMPARE(ErrorReport::instance().suppressed() - before, failing - 1);
    }

    void runEndsTheHandlerAndGoesOn() {
        QStringList shown;
        ErrorReport::instance().setPresenter([&](const QString& m) { shown << m; });
        struct Case {
            const char* name;
            std::function<void()> thrower;
            QString message;
        };
        const QList<Case> cases = {
            {"std::exception, UTF-8 message",
             [] { throw std::runtime_error("無法開啟 \"rec.ini\""); },
             QStringLiteral("無法開啟 \"rec.ini\"")},
            {"derived exception", [] { throw std::out_of_range("index"); },
             QStringLiteral("index")},
            {"unknown exception", [] { throw 42; }, QStringLiteral("Unknown error")},
        };
        for (const Case& c : cases) {
            shown.clear();
            bool after = false;
            guarded([&] {
                c.thrower();
                after = true;
            });
            QVERIFY2(!after, c.name);
            QVERIFY2(shown.isEmpty(), c.name);  // not while the handler runs
            QTRY_COMPARE(shown, QStringList{c.message});
        }
        bool ran = false;
        guarded([&] { ran = true; });
        QVERIFY(ran);
        QCoreApplication::processEvents();
        QVERIFY(shown.size() == 1);  // a handler that succeeds reports nothing
    }

    void aThrowingPresenterLeavesNoBoxOpen() {
        int calls = 0;
        ErrorReport::instance().setPresenter([&](const QString&) {
            ++calls;
            throw std::runtime_error("presenter");
        });
        // Reporting happens inside run()'s catch: a failing box must not end the program.
        guarded([] { throw std::runtime_error("m"); });
        QTRY_COMPARE(calls, 1);
        ErrorReport::instance().setPresenter([&](const QString&) { ++calls; });
        ErrorReport::instance().report("m");
        QTRY_COMPARE(calls, 2);
    }

    void reportFromAnotherThreadArrivesOnTheGuiThread() {
        auto box = std::make_shared<NestedBox>();
        box->openMs = 0;
        ErrorReport::instance().setPresenter([box](const QString& m) { (*box)(m); });
        QThread* worker = QThread::create([] { ErrorReport::instance().report("from worker"); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(box->shown, QStringList{"from worker"});
        QCOMPARE(box->threads.value(0), QThread::currentThread());
    }

    void defaultBoxIsModalCriticalAndUntitled() {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool modal = false;
        int inner = 0;
        // Also checks that timers go on inside the box and that the same fault
        // reported then opens no second box.
        QTimer::singleShot(50, [&] {
            ErrorReport::instance().report("Cannot open file \"/x/rec.ini\". No such file");
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            modal = box->isModal();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++inner;
            box->button(QMessageBox::Ok)->click();
        });
        const int before = ErrorReport::instance().suppressed();
        ErrorReport::instance().report("Cannot open file \"/x/rec.ini\". No such file");
        QTRY_VERIFY(modal);
        QCOMPARE(text, QStringLiteral("Cannot open file \"/x/rec.ini\". No such file"));
        QCOMPARE(title, QString());
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(modal);
        QCOMPARE(inner, 1);
        QCOMPARE(ErrorReport::instance().suppressed() - before, 1);
    }
};

QTEST_MAIN(ErrorReportTest)
#include "test_errorreport.moc"
