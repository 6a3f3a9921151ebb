// Writes the program's icon at the given sizes, as
// DIR/NxN/apps/quotedesk.png; run at build time.
#include "app/eyes.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString top = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        // The size is checked before it reaches the path or the drawing. Sizes are handled one by
        // one, so icons written before a bad argument stay on disk.
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        // Both %2 take the same number: size 48 gives DIR/48x48/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(top).arg(size);
        const QString file = dir + QStringLiteral("/quotedesk.png");
        // mkpath() also succeeds when the directory exists, so a repeated run overwrites the
        // icons.
        if (!QDir().mkpath(dir) || !eyesIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}
