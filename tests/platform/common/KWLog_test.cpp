#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/common/KWFile.h"
#include "platform/common/KWLog.h"

using namespace KwLib;

namespace {
void LogSomething(int n) {
    VL_LOG_DEBUG("value %d and 音乐", n);
}
}  // namespace

TEST(LogImpl, LinesCarryLevelFunctionFileAndLineAndAppend) {
    auto dir = std::filesystem::temp_directory_path() / ("kwlog" + std::to_string(getpid()));
    std::string path = (dir / "VireloLog" / "vl.log").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "VireloLog");
    ASSERT_TRUE(KWFile::WriteAtomic(path, "earlier line\n"));

    ASSERT_TRUE(LogImpl::Instance().Init(path));
    LogSomething(42);
    // Programs started later must not inherit the open log file.
    int logFds = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != std::filesystem::canonical(path))
            continue;
        ++logFds;
        EXPECT_TRUE(fcntl(std::atoi(entry.path().filename().c_str()), F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(logFds, 1);
    LogImpl::Instance().Shutdown();
    VL_LOG_ERROR("after shutdown");  // dropped, not crashing

    auto text = KWFile::ReadAll(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("earlier line\n", 0), 0u);
    EXPECT_NE(text->find("DEBUG"), std::string::npos);
    EXPECT_NE(text->find("LogSomething(int)"), std::string::npos);
    EXPECT_NE(text->find("KWLog_test.cpp:"), std::string::npos);
    EXPECT_NE(text->find("value 42 and 音乐"), std::string::npos);
    EXPECT_EQ(text->find("after shutdown"), std::string::npos);

    // A link planted at the log's name is not followed.
    std::string victim = (dir / "victim.txt").string();
    ASSERT_TRUE(KWFile::WriteAtomic(victim, "keep\n"));
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    EXPECT_FALSE(LogImpl::Instance().Init(path));
    VL_LOG_ERROR("must not reach the victim");
    LogImpl::Instance().Shutdown();
    EXPECT_EQ(KWFile::ReadAll(victim).value_or(""), "keep\n");
    std::filesystem::remove_all(dir);
}

TEST(LogImpl, TheLogIsItsUsersAloneAndOnlyInAFolderOfItsOwn) {
    auto dir = std::filesystem::temp_directory_path() / ("kwlogpriv" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto mode = [](const std::filesystem::path& p) {
        return std::filesystem::symlink_status(p).permissions() & std::filesystem::perms::all;
    };
    const mode_t oldMask = umask(0);
    // A new folder and file: 0700 and 0600, whatever the umask.
    const auto fresh = dir / "VireloLog" / "vl.log";
    EXPECT_TRUE(LogImpl::Instance().Init(fresh.string()));
    LogImpl::Instance().Shutdown();
    EXPECT_EQ(mode(fresh.parent_path()), std::filesystem::perms::owner_all);
    EXPECT_EQ(mode(fresh), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Ours but open (an earlier version's): closed now.
    std::filesystem::permissions(fresh.parent_path(), std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace);
    std::filesystem::permissions(fresh, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
    EXPECT_TRUE(LogImpl::Instance().Init(fresh.string()));
    LogImpl::Instance().Shutdown();
    EXPECT_EQ(mode(fresh.parent_path()), std::filesystem::perms::owner_all);
    EXPECT_EQ(mode(fresh), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A shared folder with the sticky bit is used as it is, never closed.
    const auto shared = dir / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms(01777),
                                 std::filesystem::perm_options::replace);
    EXPECT_TRUE(LogImpl::Instance().Init((shared / "vl.log").string()));
    LogImpl::Instance().Shutdown();
    EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(01777));
    EXPECT_EQ(mode(shared / "vl.log"),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A link in place of the folder is refused, and so is a folder of another account.
    std::filesystem::create_symlink(fresh.parent_path(), dir / "linked");
    EXPECT_FALSE(LogImpl::Instance().Init((dir / "linked" / "vl.log").string()));
    EXPECT_EQ(LogImpl::OwnFolder((dir / "linked").string()),
              (dir / "linked").string() + "-" + std::to_string(geteuid()));
    EXPECT_EQ(LogImpl::OwnFolder((dir / "VireloLog").string()), (dir / "VireloLog").string());
    EXPECT_EQ(LogImpl::OwnFolder((dir / "missing").string()), (dir / "missing").string());
    if (geteuid() == 0) {
        const auto theirs = dir / "theirs";
        std::filesystem::create_directories(theirs);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(LogImpl::Instance().Init((theirs / "vl.log").string()));
        EXPECT_FALSE(std::filesystem::exists(theirs / "vl.log"));
        // The user's own log goes beside it.
        EXPECT_EQ(LogImpl::OwnFolder(theirs.string()), theirs.string() + "-0");
        // A log file of another account in a folder of ours is not appended to either.
        const auto foreign = dir / "VireloLog" / "foreign.log";
        { std::ofstream(foreign.string()) << "theirs\n"; }
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(LogImpl::Instance().Init(foreign.string()));
    }
    umask(oldMask);
    std::filesystem::remove_all(dir);
}

TEST(LogImpl, ValuesCannotForgeLinesAndPasswordsAreNotWritten) {
    // A question id a page sent with "%0A" in it.
    EXPECT_EQ(LogImpl::Escape("runClient question 17\n2025-01-01 00:00:00.000 [1] INFO  forged"),
              "runClient question 17\\n2025-01-01 00:00:00.000 [1] INFO  forged");
    EXPECT_EQ(LogImpl::Escape("a\rb\tc\x01"
                              "d\x7f"
                              "e"),
              "a\\rb\\tc\\x01d\\x7fe");
    EXPECT_EQ(LogImpl::Escape("next\xc2\x85line \xe2\x80\xa8sep \xe2\x80\xa9par"),
              "next\\u0085line \\u2028sep \\u2029par");
    EXPECT_EQ(LogImpl::Escape("音乐 and \xe2\x80\x94 stay"), "音乐 and \xe2\x80\x94 stay");

    // The sign-in's URL (the student number travels as the password) and its form fields.
    EXPECT_EQ(
        LogImpl::Redact("url:http://127.0.0.1:9500/api2/studentLogin?account=张三&password=1001&school_id=7"),
        "url:http://127.0.0.1:9500/api2/studentLogin?account=张三&password=***&school_id=7");
    EXPECT_EQ(LogImpl::Redact("fields:account=a&PASSWORD=secret, response:{}"),
              "fields:account=a&PASSWORD=***, response:{}");
    EXPECT_EQ(LogImpl::Redact("/api2/forgetResetPasswd?new_passwd=n1&re_passwd=n2&passwd=x&pwd=y"),
              "/api2/forgetResetPasswd?new_passwd=***&re_passwd=***&passwd=***&pwd=***");
    EXPECT_EQ(LogImpl::Redact("{\"code\":200,\"password\" : \"1001\",\"name\":\"x\"}"),
              "{\"code\":200,\"password\" : \"***\",\"name\":\"x\"}");
    EXPECT_EQ(LogImpl::Redact("{\"password\":\"a\\\"b\"}"), "{\"password\":\"***\"}");
    EXPECT_EQ(LogImpl::Redact("password=a&password=b pwd=c"), "password=***&password=*** pwd=***");
    EXPECT_EQ(LogImpl::Redact("{\"password\":\"x\",\"passwd\":\"y\"} password"),
              "{\"password\":\"***\",\"passwd\":\"***\"} password");
    EXPECT_EQ(LogImpl::Redact("ftp://a:b@h/ and https://c:d@e:8443/x"),
              "ftp://a:***@h/ and https://c:***@e:8443/x");
    EXPECT_EQ(LogImpl::Redact("download http://user:s3cret@files.example/a.png done"),
              "download http://user:***@files.example/a.png done");
    // Words that merely contain a key, and keys without a value, stay.
    for (const char* same : {"mypassword=1", "password_hint=1", "no password given", "password=",
                             "passwords=3", "http://files.example/a@b.png", "http://h.example:8080/x"})
        EXPECT_EQ(LogImpl::Redact(same), same) << same;

    auto dir = std::filesystem::temp_directory_path() / ("kwlogsafe" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string path = (dir / "VireloLog" / "vl.log").string();
    ASSERT_TRUE(LogImpl::Instance().Init(path));
    VL_LOG_INFO("runClient question %s: pid %d", "17\n2025-01-01 00:00:00.000 [1] INFO forged", 5);
    VL_LOG_DEBUG("Http post task successfully, url:%s, fields:%s", "http://h/api2/studentLogin",
                 "account=x&password=1001&school_id=7");
    LogImpl::Instance().Shutdown();
    const std::string text = KWFile::ReadAll(path).value_or("");
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 2u) << text;
    EXPECT_NE(text.find("17\\n2025-01-01"), std::string::npos) << text;
    EXPECT_EQ(text.find("1001"), std::string::npos) << text;
    EXPECT_NE(text.find("password=***&school_id=7"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}
