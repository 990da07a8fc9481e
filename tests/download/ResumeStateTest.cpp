#include "download/ResumeState.h"
#include "download/ProofBlocks.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace vantorel::download;
namespace fs = std::filesystem;

using vantorel::testing::readFile;

namespace {

class ResumeStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = vantorel::testing::freshTestFolder("vantorel-state");
        path_ = (dir_ / ".f.bin.vantorel-state").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static ResumeState sample() {
        ResumeState state;
        state.url = "https://user:secret@files.example/get?who=a@b";
        state.finalUrl = "http://user:secret@[::1]:8080/f.bin#@x";
        state.length = 100;
        state.validators.etag = "\"v1\"";
        state.complete = {{0, 10}, {20, 30}};
        state.sources = {{state.url, state.finalUrl, state.validators},
                         {"http://mirror.example/f.bin", "http://u:secret@mirror.example/f.bin",
                          {"", "Tue, 01 Dec 2026 10:00:00 GMT"}}};
        return state;
    }

    fs::path dir_;
    std::string path_;
};

TEST(WithoutCredentials, DropsOnlyTheUserInfoOfTheAuthority) {
    EXPECT_EQ(withoutCredentials("https://u:p@host/x"), "https://host/x");
    EXPECT_EQ(withoutCredentials("ftp://only-user@host"), "ftp://host");
    EXPECT_EQ(withoutCredentials("http://a:b@c@host:81/"), "http://host:81/");
    EXPECT_EQ(withoutCredentials("u:p@host/x"), "host/x");
    EXPECT_EQ(withoutCredentials("http://host/a@b?c=d@e#f@g"), "http://host/a@b?c=d@e#f@g");
    EXPECT_EQ(withoutCredentials("http://host?x=https://u:p@y"), "http://host?x=https://u:p@y");
}

TEST_F(ResumeStateTest, SavedForTheOwnerOnlyAndWithoutPasswords) {
    std::ofstream(path_) << "{}";
    fs::permissions(path_, fs::perms(0644));
    ASSERT_TRUE(saveResumeState(path_, sample()));
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path_).find("secret"), std::string::npos);

    const auto loaded = loadResumeState(path_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->url, withoutCredentials(sample().url));
    EXPECT_EQ(loaded->finalUrl, "http://[::1]:8080/f.bin#@x");
    EXPECT_EQ(loaded->complete, sample().complete);
    ASSERT_EQ(loaded->sources.size(), 2u);
    EXPECT_EQ(loaded->sources[1].url, "http://mirror.example/f.bin");
    EXPECT_EQ(loaded->sources[1].validators, sample().sources[1].validators);
    EXPECT_TRUE(loaded->sourceFor("http://mirror.example/f.bin"));
}

TEST_F(ResumeStateTest, AnythingButASmallPlainFileIsNotRead) {
    ASSERT_TRUE(saveResumeState(path_, sample()));
    const fs::path link = dir_ / "link";
    fs::create_symlink(path_, link);
    EXPECT_FALSE(loadResumeState(link.string()));

    // Valid JSON all the same, but larger than any state.
    std::ofstream(path_, std::ios::app) << std::string(5 << 20, ' ');
    EXPECT_FALSE(loadResumeState(path_));
    // Sparse: reading it whole would take gigabytes.
    fs::resize_file(path_, std::uintmax_t{2} << 30);
    EXPECT_FALSE(loadResumeState(path_));

    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(loadResumeState(pipe.string())); // returns at once: no writer is awaited
}

} // namespace

TEST(ProofBlocks, SpreadOverTheFileAndOnlyWhereBytesAreHeld) {
    const std::uint64_t length = 8 << 20;
    const std::vector<ByteInterval> whole{{0, length}};
    const auto spread = proofBlocks(length, whole);
    ASSERT_EQ(spread.size(), 8u);
    EXPECT_EQ(spread.front().begin, 0u);
    EXPECT_EQ(spread.back().end, length);
    for (const ByteInterval& block : spread)
        EXPECT_EQ(block.size(), kProofBlockBytes);

    // Only held bytes are compared; an interval shorter than a block gives none.
    const std::vector<ByteInterval> held{{100, 100 + kProofBlockBytes - 1}, {4 << 20, 5 << 20}};
    const auto inHeld = proofBlocks(length, held);
    ASSERT_FALSE(inHeld.empty());
    for (const ByteInterval& block : inHeld)
        EXPECT_TRUE(block.begin >= (4u << 20) && block.end <= (5u << 20));
    EXPECT_EQ(proofBlocks(1000, whole).size(), 1u); // a small file compared whole
}
