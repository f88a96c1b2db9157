#pragma once

// Recording on the real clock, for the benchmarks that run the program binary: emulated units that
// store a numbered sample a second whatever the program does, and the rows its data files hold.
#include "BenchClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>

inline bool Running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Calls `store(n)` once a second (or every `period` seconds) from its own thread, n = 1, 2, ... up
// to `last`: the units store sample n on their recorded inputs then.
class Sampler {
public:
    Sampler(std::function<void(int)> store, int last, double period = 1.0)
        : store_(std::move(store)), last_(last), period_(period)
    {
    }
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    ~Sampler() { Stop(); }
    void Start()
    {
        thread_ = std::thread([this] {
            double next = WallSeconds();
            while (!stop_) {
                const double wait = next - WallSeconds();
                if (wait > 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(wait * 1e6)));
                    continue;
                }
                const int n = taken_ + 1;
                if (n > last_)
                    break;
                store_(n);
                taken_ = n;
                next += period_;
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Taken() const { return taken_; }

private:
    std::function<void(int)> store_;
    int last_;
    double period_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> taken_{0};
};

// The data file of test t in the program folder's data folder; empty when there is none.
inline QString DataFileOf(const QString& home, int t)
{
    const QDir data(home + QStringLiteral("/tovdat"));
    const QString name = data.entryList({QStringLiteral("*.T%1").arg(t, 2, 10, QLatin1Char('0'))}, QDir::Files).value(0);
    return name.isEmpty() ? QString() : data.filePath(name);
}

// The rows of a data file of `inputs` values a row, after the 1000-byte header; the first sample,
// which is stored twice, counts once.
inline std::vector<std::vector<int16_t>> ReadRows(const QString& path, int inputs)
{
    std::vector<std::vector<int16_t>> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QByteArray bytes = f.readAll();
    const qsizetype width = 2 * qsizetype(inputs);
    for (qsizetype at = 1000; at + width <= bytes.size(); at += width) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        std::vector<int16_t> row;
        for (int k = 0; k < inputs; ++k)
            row.push_back(static_cast<int16_t>(p[2 * k] | p[2 * k + 1] << 8));
        rows.push_back(std::move(row));
    }
    while (rows.size() >= 2 && rows[0] == rows[1])
        rows.erase(rows.begin());
    return rows;
}

// The rows a data file holds now, from its size.
inline qint64 RowsNow(const QString& path, int inputs)
{
    const qint64 size = QFileInfo(path).size();
    // The first sample is stored twice.
    return size > 1000 ? (size - 1000) / (2 * inputs) - 1 : 0;
}

// A board-form request: "n", the unit's number less one in hexadecimal (none for unit 1), the
// bank, the address in hexadecimal, "?" for a read. The unit (0 for another form), and for a read
// of a variable the letter G..Z (0 otherwise).
struct Request {
    int unit = 0;
    char readOf = 0;
};

inline Request Parse(const std::string& r)
{
    Request q;
    if (r.size() < 3 || r[0] != 'n')
        return q;
    size_t p = 1;
    q.unit = 1;
    if (std::isxdigit(static_cast<unsigned char>(r[p])))
        q.unit = std::stoi(r.substr(p++, 1), nullptr, 16) + 1;
    // Bank "v" holds the variables from G, bank "p" those from W on.
    if (p < r.size() && (r[p] == 'v' || r[p] == 'p') && r.back() == '?' && r.size() > p + 2) {
        const long a = std::strtol(r.substr(p + 1, r.size() - p - 2).c_str(), nullptr, 16);
        q.readOf = static_cast<char>((r[p] == 'v' ? 'G' : 'W') + a / 16);
    }
    return q;
}

inline size_t RequestsTo(const std::vector<std::string>& requests, int unit)
{
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return Parse(r).unit == unit; }));
}

inline size_t ReadsOf(const std::vector<std::string>& requests, char letter)
{
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return Parse(r).readOf == letter; }));
}
