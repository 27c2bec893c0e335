#ifndef STREAMUTILS_TESTS_CIVILDAYS_H
#define STREAMUTILS_TESTS_CIVILDAYS_H

// An independent calendar reference for tests and fuzz targets: days from
// 1970-01-01 to a valid proleptic Gregorian date, counted in 400-year eras of
// 146097 days from 0000-03-01, with no table and no loop.
#include <cstdint>

inline int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

#endif
