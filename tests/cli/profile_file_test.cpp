#include "cli/profile_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::cli {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files a test makes, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() / ("tarvik-profile-" + std::to_string(stamp));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path m_path;
};

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProfileFileTest, ReadsRegularFilesOnly) {
    TempDir dir;
    const std::string file = dir / "reader.json";
    Put(file, "{\"version\": 2}\r\n");
    fs::create_directory(dir / "folder");
    Put(dir / "huge.json", std::string(kMaxProfileBytes + 1, ' '));
    Put(dir / "limit.json", std::string(kMaxProfileBytes, ' '));

    std::string text;
    std::string problem;
    ASSERT_TRUE(ReadProfile(file, text, problem)) << problem;
    EXPECT_EQ(text, "{\"version\": 2}\r\n");
    ASSERT_TRUE(ReadProfile(dir / "limit.json", text, problem)) << problem;
    EXPECT_EQ(text.size(), kMaxProfileBytes);

    const struct {
        std::string path;
        const char* says;
    } refused[] = {
        {dir / "missing.json", "cannot read"},
        {dir / "folder", "is a directory"},
        {dir / "huge.json", "larger than"},
#ifdef _WIN32
        {"NUL", "is a device"},
        {dir / "con.json", "is a device"},
        {"\\\\.\\COM1", "is a device"},
#else
        {"/dev/null", "is a character device"},
#endif
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        problem.clear();
        EXPECT_FALSE(ReadProfile(c.path, text, problem));
        EXPECT_TRUE(Has(problem, c.says)) << problem;
        EXPECT_TRUE(Has(problem, c.path)) << problem;
    }
}

#ifndef _WIN32
// A name as long as a folder entry may be (255 bytes): the file is written, replaced,
// and nothing else is left in the folder.
TEST(ProfileFileTest, WritesUnderTheLongestNameAFolderTakes) {
    TempDir dir;
    const std::string name = std::string(250, 'n') + ".json";
    ASSERT_EQ(name.size(), 255u);
    const std::string file = dir / name;
    std::string problem;
    ASSERT_TRUE(WriteProfile(file, "first", problem)) << problem;
    ASSERT_TRUE(WriteProfile(file, "second", problem)) << problem;
    EXPECT_EQ(Whole(file), "second");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}
#endif

TEST(ProfileFileTest, WritesReplaceTheFileWholeAndOnlyARegularOne) {
    TempDir dir;
    const std::string file = dir / "reader.json";
    std::string problem;
    ASSERT_TRUE(CheckProfileTarget(file, problem)) << "a file not there yet is made";
    ASSERT_TRUE(WriteProfile(file, "first, and longer than the second", problem)) << problem;
    EXPECT_EQ(Whole(file), "first, and longer than the second");
    ASSERT_TRUE(WriteProfile(file, "second", problem)) << problem;
    EXPECT_EQ(Whole(file), "second");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"reader.json"}) << "a temporary file was left";

    fs::create_directory(dir / "folder");
    const struct {
        std::string path;
        const char* says;
    } refused[] = {
        {dir / "folder", "is a directory"},
#ifdef _WIN32
        {"NUL", "is a device"},
        {dir / "aux.json", "is a device"},
#else
        {"/dev/null", "is a character device"},
#endif
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        problem.clear();
        EXPECT_FALSE(CheckProfileTarget(c.path, problem));
        EXPECT_TRUE(Has(problem, c.says)) << problem;
        problem.clear();
        EXPECT_FALSE(WriteProfile(c.path, "x", problem));
        EXPECT_TRUE(Has(problem, c.says)) << problem;
    }

    // A read-only file is not replaced, nor (where links are made freely) what a
    // symbolic link names; both stay as they were.
    const std::string locked = dir / "locked.json";
    ASSERT_TRUE(WriteProfile(locked, "keep", problem)) << problem;
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::pair<std::string, const char*>> kept = {{locked, "read-only"}};
#ifndef _WIN32
    const std::string link = dir / "link.json";
    fs::create_symlink(file, link);
    kept.emplace_back(link, "symbolic link");
#endif
    for (const auto& [path, says] : kept) {
        problem.clear();
        EXPECT_FALSE(CheckProfileTarget(path, problem));
        EXPECT_TRUE(Has(problem, says)) << problem;
        problem.clear();
        EXPECT_FALSE(WriteProfile(path, "x", problem));
        EXPECT_TRUE(Has(problem, says)) << problem;
    }
    EXPECT_EQ(Whole(locked), "keep");
    EXPECT_EQ(Whole(file), "second");
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(locked);
#ifndef _WIN32
    fs::remove(link);
#endif

    // A write that cannot be done leaves nothing behind.
    problem.clear();
    EXPECT_FALSE(WriteProfile(dir / "missing/reader.json", "x", problem));
    EXPECT_TRUE(Has(problem, "cannot write")) << problem;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder", "reader.json"}));
    EXPECT_EQ(Whole(file), "second");
}

}  // namespace
}  // namespace tarvik::cli
