#pragma once
// Test helpers for the real-quote source: the kept answers of the exchange's
// feed, a clock that tests move by hand, and answers made up from a template.

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "server/twsegateway.h"

namespace feedtest {

inline std::string fixturePath(const std::string& name) {
    return std::string(QD_SOURCE_DIR) + "/tests/server/fixtures/" + name;
}

inline std::string fixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Moves only when told to.
class ManualClock : public quoteserver::GatewayClock {
public:
    // A Friday, 10:00:00 Taipei time (02:00 UTC), inside trading hours.
    static std::chrono::system_clock::time_point fridayTen() {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1785463200));
    }

    std::chrono::steady_clock::time_point steadyNow() const override { return m_steady; }
    std::chrono::system_clock::time_point wallNow() const override { return m_wall; }
    void advance(std::chrono::milliseconds d) {
        m_steady += d;
        m_wall += d;
    }
    void setWall(std::chrono::system_clock::time_point t) { m_wall = t; }
    std::chrono::milliseconds sinceStart() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_steady - kStart);
    }

private:
    static inline const std::chrono::steady_clock::time_point kStart{std::chrono::hours(1000)};
    std::chrono::steady_clock::time_point m_steady = kStart;
    std::chrono::system_clock::time_point m_wall = fridayTen();
};

// A one-stock answer in the endpoint's current format.
inline std::string answer(const std::string& code, const std::string& z, const std::string& tlong,
                          const std::string& date = "20260731", const std::string& name = "台積電",
                          const std::string& y = "577.0000", const std::string& v = "1200") {
    return "{\"msgArray\":[{\"c\":\"" + code + "\",\"ex\":\"tse\",\"n\":\"" + name + "\",\"z\":\"" +
           z + "\",\"y\":\"" + y +
           "\",\"u\":\"634.0000\",\"w\":\"520.0000\",\"a\":\"583.0000_584.0000_\","
           "\"b\":\"582.0000_581.0000_\",\"tv\":\"5\",\"v\":\"" +
           v +
           "\",\"t\":\"10:00:00\","
           "\"d\":\"" +
           date + "\",\"tlong\":\"" + tlong + "\"}],\"rtcode\":\"0000\",\"rtmessage\":\"OK\"}";
}

}  // namespace feedtest
