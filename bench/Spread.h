#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvane::bench {

// The least, the median and the greatest of one figure over the rounds of a benchmark.
struct Spread {
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;

    static Spread Of(std::vector<double> values) {
        Spread spread;
        if (values.empty()) {
            return spread;
        }
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        spread.min = values.front();
        spread.max = values.back();
        spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
        return spread;
    }

    // "min / median / max" with the given printf format for each.
    std::string Text(const char* format) const {
        char part[3][48];
        std::snprintf(part[0], sizeof part[0], format, min);
        std::snprintf(part[1], sizeof part[1], format, median);
        std::snprintf(part[2], sizeof part[2], format, max);
        return std::string(part[0]) + " / " + part[1] + " / " + part[2];
    }
};

}  // namespace quorvane::bench
