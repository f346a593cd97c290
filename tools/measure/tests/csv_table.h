// The CSV tables sonivane-measure writes, read back for the tool tests: the "# " notes,
// the header's column names and the rows' cells (an empty cell where a value is missing).
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace measure_test {

struct Table {
    std::vector<std::string> notes, columns;
    std::vector<std::vector<std::string>> rows;

    size_t column(const std::string& name) const
    {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name)
                return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // NAN for an empty cell.
    double number(size_t row, const std::string& name) const
    {
        const std::string& s = rows[row][column(name)];
        return s.empty() ? NAN : std::atof(s.c_str());
    }
    const std::string& text(size_t row, const std::string& name) const { return rows[row][column(name)]; }
    // The rest of the first note that starts with key; empty where none does.
    std::string note(const std::string& key) const
    {
        for (const std::string& n : notes)
            if (n.compare(0, key.size(), key) == 0)
                return n.substr(key.size());
        return std::string();
    }
    // The row whose first cell is this number (a band's or a frequency's).
    size_t row(double first) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (std::atof(rows[i][0].c_str()) == first)
                return i;
        ADD_FAILURE() << "no row " << first;
        return 0;
    }
};

inline std::vector<std::string> splitCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ','))
        cells.push_back(cell);
    if (!line.empty() && line.back() == ',')
        cells.push_back(std::string());
    return cells;
}

inline Table readCsv(const std::string& path)
{
    Table t;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "# ") == 0)
            t.notes.push_back(line.substr(2));
        else if (t.columns.empty())
            t.columns = splitCells(line);
        else
            t.rows.push_back(splitCells(line));
    }
    return t;
}

}  // namespace measure_test
