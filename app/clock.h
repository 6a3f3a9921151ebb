#pragma once
// The clock's text: the time in the locale's long time format, as the
// desktops our users come from show it. Qt takes the format from CLDR, which
// writes things Qt's formatter does not render: the flexible day period "B"
// of zh_TW ("Bh:mm:ss [t]" would print "B18:08:21 []"). The time zone is left
// out too, with its brackets and spacing, since it does not fit the clock's
// panel.

#include <QLocale>
#include <QString>

// The locale's long time format made renderable: every time-zone field goes
// with the brackets around it and the blank before or after it; a day period
// "B" (or "b") becomes Qt's AM/PM text followed by a blank, with the hour that
// follows it written with two digits, as zh-TW's "下午 06:08:21".
QString clockFormat(const QLocale& locale);
