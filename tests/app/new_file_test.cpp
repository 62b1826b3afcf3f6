// A file is created whole or not at all, on a real file system, including a full one: a small
// tmpfs mounted for the test (root only; elsewhere that case is skipped with the reason).

#include "app/new_file.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace dbc {
namespace {

// Sorted names of the entries directly in `folder`, without recursing, so expected lists can be
// compared in a fixed order whatever order the directory lists them in.
std::vector<std::string> names_in(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file as raw bytes; a file that cannot be opened reads as an empty string, because the
// stream yields nothing.
std::string contents(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct StagingCase {
    char const* name;
    Staging staging;
};

// Each test runs once per staging, and SCOPED_TRACE names the staging in any failure.
StagingCase const k_stagings[] = {{"unnamed", Staging::Unnamed}, {"named", Staging::Named}};

TEST(NewFile, HoldsTheBytesWithTheUmasksModeAndNeverReplacesAFile) {
    test::TempFolder folder;
    // With umask 027, the expected mode 0640 is 0666 with the group write bit and every bit for
    // others removed; the old mask is restored after the loop.
    mode_t const previous = ::umask(027);
    for (auto const& c : k_stagings) {
        SCOPED_TRACE(c.name);
        auto const path = folder.path() / (std::string(c.name) + ".csv");
        std::string const bytes = "\"a\",\"b\"\n\"1\",\"2\"\n";
        ASSERT_TRUE(write_new_file(path, bytes, c.staging));
        EXPECT_EQ(contents(path), bytes);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);

        // A second write to an existing path must fail with the system's text for that error and
        // leave the first bytes as they were.
        auto again = write_new_file(path, "other", c.staging);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "File exists");
        EXPECT_EQ(contents(path), bytes);
    }
    ::umask(previous);
    // Nothing but the two files: no temporary file stays behind.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"named.csv", "unnamed.csv"}));

    // A missing parent folder is an error and is not created; the staging argument is left to its
    // default here.
    auto missing = write_new_file(folder.path() / "no-such-folder" / "x.csv", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A tmpfs of 64 KiB, unmounted at the end.
class SmallFileSystem {
public:
    SmallFileSystem() {
        // Mounting needs privileges; on failure the errno text is kept so the skip can report it.
        m_mounted = ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!m_mounted)
            m_why = std::error_code(errno, std::system_category()).message();
    }
    ~SmallFileSystem() {
        // MNT_DETACH unmounts lazily, so the unmount succeeds even if something still uses the
        // mount; the TempFolder member is destroyed after this body.
        if (m_mounted)
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
    }
    SmallFileSystem(SmallFileSystem const&) = delete;
    SmallFileSystem& operator=(SmallFileSystem const&) = delete;

    bool mounted() const { return m_mounted; }
    std::string const& why() const { return m_why; }
    std::filesystem::path const& path() const { return m_folder.path(); }

private:
    test::TempFolder m_folder;
    bool m_mounted = false;
    std::string m_why;
};

TEST(NewFile, OnAFullDiskLeavesNothingAndTheSameNameWorksOnceThereIsSpace) {
    SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root: " << disk.why();
    for (auto const& c : k_stagings) {
        SCOPED_TRACE(c.name);
        auto const ballast = disk.path() / "ballast";
        {
            // The inner scope closes the stream, so the 40 KiB are written out before the size is
            // checked.
            std::ofstream out(ballast, std::ios::binary);
            out << std::string(40 * 1024, 'x');
        }
        ASSERT_EQ(std::filesystem::file_size(ballast), 40u * 1024);
        auto const path = disk.path() / "export.csv";
        // 48 KiB plus the 40 KiB ballast is 88 KiB, more than the 64 KiB tmpfs holds; once the
        // ballast is removed, the 48 KiB fit.
        std::string const bytes(48 * 1024, 'y');

        auto failed = write_new_file(path, bytes, c.staging);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "No space left on device");
        // Only the ballast remains: neither a partial export.csv nor a staging file survives the
        // failure.
        EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"ballast"}));

        std::filesystem::remove(ballast);
        ASSERT_TRUE(write_new_file(path, bytes, c.staging));
        EXPECT_EQ(contents(path), bytes);
        // Removing the export leaves the disk empty, so the next staging starts from the same
        // state.
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace dbc
