#pragma once
// A small seeded generator whose output is fixed by its seed alone.
//
// The standard library's distributions may give other numbers on another library version;
// demo data must be the same wherever it is generated (and on every backend), so the
// ranges are drawn here with plain integer arithmetic.

#include <QtGlobal>

#include <cstdint>

namespace korva::dbtools {

class SplitMix64 {
public:
    explicit SplitMix64(quint64 seed)
        : m_state(seed) {}

    quint64 next() {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A number from lo to hi, both included (lo <= hi). The modulo's bias is negligible
    // for the small ranges used.
    int between(int lo, int hi) {
        const auto span = static_cast<quint64>(static_cast<qint64>(hi) - lo + 1);
        return lo + static_cast<int>(next() % span);
    }

    // True with the given chance in percent.
    bool percent(int chance) { return between(0, 99) < chance; }

private:
    quint64 m_state;
};

} // namespace korva::dbtools
