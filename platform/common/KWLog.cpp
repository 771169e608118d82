#include "platform/common/KWLog.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace KwLib {

namespace {
std::atomic<bool> g_logReady{false};
std::mutex g_initMutex;

// The appender opens its file without close-on-exec; programs this process
// starts must not inherit the log.
void MarkCloseOnExec(const std::filesystem::path& file) {
    std::error_code ec;
    auto target = std::filesystem::canonical(file, ec);
    if (ec)
        return;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        if (std::filesystem::read_symlink(entry.path(), linkEc) != target)
            continue;
        int fd = std::atoi(entry.path().filename().c_str());
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

bool Refuse(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "log %s not used: %s\n", path.c_str(), why.c_str());
    return false;
}

// The folder of the log: ours and closed to everybody else. A missing one is
// created so; one of ours that is open to others (an earlier version made it
// 0755) is closed. A shared folder with the sticky bit (/tmp itself) is left as
// it is: nobody else can remove or replace our file in it.
bool PrepareFolder(const std::filesystem::path& folder, const std::string& logPath) {
    std::error_code ec;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(logPath, std::string("cannot create its folder: ") + strerror(errno));
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return Refuse(logPath, std::string("its folder cannot be read: ") + strerror(errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return Refuse(logPath, "its folder is a link or not a folder");
    if (st.st_uid != geteuid())
        return Refuse(logPath, "its folder belongs to another user");
    if ((st.st_mode & 077) != 0 && (st.st_mode & S_ISVTX) == 0 && chmod(folder.c_str(), 0700) != 0)
        return Refuse(logPath, std::string("its folder cannot be closed to others: ") + strerror(errno));
    return true;
}

// The file itself, created 0600 when missing; never through a link, and only
// one of ours.
bool PrepareFile(const std::string& path) {
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return Refuse(path, errno == ELOOP ? std::string("it is a link") : std::string(strerror(errno)));
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode))
        ok = Refuse(path, "it is not a regular file");
    else if (ok && st.st_uid != geteuid())
        ok = Refuse(path, "it belongs to another user");
    else if (ok && (st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)
        ok = Refuse(path, std::string("it cannot be closed to others: ") + strerror(errno));
    close(fd);
    return ok;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool EqualsNoCase(const std::string& text, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    if (at + n > text.size())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// Where a query or form value ends.
bool EndsValue(char c) {
    return c == '&' || c == '#' || c == '"' || c == '\'' || c == ',' || c == ';' ||
           std::isspace(static_cast<unsigned char>(c));
}

constexpr const char* kSecretKeys[] = {"new_passwd", "re_passwd", "password", "passwd", "pwd"};
constexpr const char* kMask = "***";

// "scheme://user:secret@host": the secret goes.
std::string RedactUserInfo(const std::string& text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos)
            break;
        const size_t authorityStart = scheme + 3;
        size_t authorityEnd = authorityStart;
        while (authorityEnd < text.size() && text[authorityEnd] != '/' && text[authorityEnd] != '?' &&
               text[authorityEnd] != '#' && !std::isspace(static_cast<unsigned char>(text[authorityEnd])) &&
               text[authorityEnd] != '"')
            ++authorityEnd;
        const size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        const size_t colon = at == std::string::npos ? std::string::npos : text.find(':', authorityStart);
        if (at != std::string::npos && at >= authorityStart && at < authorityEnd && colon < at) {
            out.append(text, pos, colon + 1 - pos);
            out += kMask;
            pos = at;
        } else {
            out.append(text, pos, authorityStart - pos);
            pos = authorityStart;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

std::string LogImpl::Redact(const std::string& input) {
    const std::string text = RedactUserInfo(input);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char* key = nullptr;
        if (i == 0 || !IsWordChar(text[i - 1])) {
            for (const char* k : kSecretKeys) {
                const size_t n = std::strlen(k);
                if (EqualsNoCase(text, i, k) && (i + n >= text.size() || !IsWordChar(text[i + n]))) {
                    key = k;
                    break;
                }
            }
        }
        if (!key) {
            out += text[i++];
            continue;
        }
        const size_t keyEnd = i + std::strlen(key);
        out.append(text, i, keyEnd - i);
        i = keyEnd;
        if (i < text.size() && text[i] == '=') {
            // key=value
            out += '=';
            ++i;
            size_t end = i;
            while (end < text.size() && !EndsValue(text[end]))
                ++end;
            if (end > i)
                out += kMask;
            i = end;
        } else if (i < text.size() && text[i] == '"') {
            // "key" : "value"
            size_t j = i + 1;
            while (j < text.size() && text[j] == ' ')
                ++j;
            if (j < text.size() && text[j] == ':') {
                ++j;
                while (j < text.size() && text[j] == ' ')
                    ++j;
                if (j < text.size() && text[j] == '"') {
                    size_t end = j + 1;
                    while (end < text.size() && text[end] != '"') {
                        if (text[end] == '\\' && end + 1 < text.size())
                            ++end;
                        ++end;
                    }
                    out.append(text, i, j + 1 - i);
                    out += kMask;
                    i = end;
                }
            }
        }
    }
    return out;
}

std::string LogImpl::Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += KWStringUtils::Format("\\x%02x", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += KWStringUtils::Format("\\u%04x", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string LogImpl::OwnFolder(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && st.st_uid == geteuid()))
        return folder;
    return folder + "-" + std::to_string(geteuid());
}

std::string LogImpl::Sanitize(const std::string& message) {
    return Escape(Redact(message));
}

LogImpl& LogImpl::Instance() {
    static LogImpl instance;
    return instance;
}

bool LogImpl::Init(const std::string& logFilePath) {
    std::lock_guard<std::mutex> lock(g_initMutex);
    std::error_code ec;
    std::filesystem::path p(logFilePath);
    // The log lies in the temporary folder, which other accounts can write to:
    // a link planted there would make us append to a file of the link's
    // choosing, and a folder of theirs would let them read every line.
    if (p.has_parent_path() && !PrepareFolder(p.parent_path(), logFilePath))
        return false;
    if (!PrepareFile(logFilePath))
        return false;

    log4cplus::initialize();
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    // Append mode and a flush per line: the client and the guard write the same
    // file, and a crash must not swallow the last lines.
    log4cplus::SharedAppenderPtr appender(new log4cplus::FileAppender(
        LOG4CPLUS_STRING_TO_TSTRING(logFilePath), std::ios_base::app, true, true));
    if (!appender->getErrorHandler() || !std::filesystem::exists(p, ec))
        return false;
    appender->setName(LOG4CPLUS_TEXT("file"));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(
        LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %M (%F:%L) - %m%n")));
    root.addAppender(appender);
    MarkCloseOnExec(p);
    root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    m_initialized = true;
    g_logReady = true;
    return true;
}

void LogImpl::Shutdown() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    g_logReady = false;
    m_initialized = false;
    log4cplus::Logger::getRoot().removeAllAppenders();
}

void LogImpl::Write(Level level, const char* file, int line, const char* function,
                    const std::string& message) {
    if (!g_logReady)
        return;
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    if (!root.isEnabledFor(level))
        return;
    root.forcedLog(level, LOG4CPLUS_STRING_TO_TSTRING(Sanitize(message)), file, line, function);
}

}  // namespace KwLib
