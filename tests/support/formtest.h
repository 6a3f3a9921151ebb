#pragma once
// What the window tests share: a scratch folder that becomes the current one
// (the program reads its watchlist from there), and the error report's boxes
// caught into a list instead of shown.

#include "platform/errorreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

class FormTest : public QObject {
protected:
    // For initTestCase; false when there is no scratch folder.
    bool enterScratchFolder() {
        if (!m_dir.isValid()) return false;
        QDir::setCurrent(m_dir.path());
        ErrorReport::instance().setPresenter([this](const QString& m) { m_reports << m; });
        return true;
    }
    // What was reported so far: the boxes open from the event loop, after
    // the handler that failed, so those still waiting are opened first.
    const QStringList& reports() {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        return m_reports;
    }
    // Forgets what was reported, also what was still waiting to be shown.
    void clearReports() {
        reports();
        m_reports.clear();
    }

    QTemporaryDir m_dir;
    QStringList m_reports;
};
