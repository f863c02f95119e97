// Writes zip archives with libzip for the firmware tests (unit and end-to-end).
#ifndef QUILLON_TESTS_ZIP_WRITER_H
#define QUILLON_TESTS_ZIP_WRITER_H

#include <gtest/gtest.h>

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

// Writes a zip archive at the path with the members (name, content) in order.
inline void WriteZipFile(const std::string& i_path,
                         const std::vector<std::pair<std::string, std::string>>& i_members)
{
    int error = 0;
    zip_t* z = zip_open(i_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, z);
    for (const auto& m : i_members)
    {
        zip_source_t* src = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
        ASSERT_NE(nullptr, src);
        ASSERT_GE(zip_file_add(z, m.first.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(0, zip_close(z));
}

#endif
