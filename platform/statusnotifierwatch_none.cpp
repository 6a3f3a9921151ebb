#include "platform/statusnotifierwatch.h"

// No session bus on this system: there is never such a host.
struct StatusNotifierWatch::Bus {};

StatusNotifierWatch::StatusNotifierWatch(QObject* parent) : QObject(parent) {}

StatusNotifierWatch::~StatusNotifierWatch() = default;

void StatusNotifierWatch::ask() {}

bool StatusNotifierWatch::hasOwnItem() const {
    return false;
}
