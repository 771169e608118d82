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

// "scheme://user:secret@host": the secret goes. Only the authority right
// after each "://" is looked at, so a long text costs one pass.
std::string RedactUserInfo(const std::string& text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos)
            break;
        const size_t authorityStart = scheme + 3;
        size_t authorityEnd = authorityStart;
        size_t at = std::string::npos;
        size_t colon = std::string::npos;
        for (; authorityEnd < text.size(); ++authorityEnd) {
            const char c = text[authorityEnd];
            if (c == '/' || c == '?' || c == '#' || c == '"' || std::isspace(static_cast<unsigned char>(c)))
                break;
            if (c == '@')
                at = authorityEnd;
            else if (c == ':' && at == std::string::npos && colon == std::string::npos)
                colon = authorityEnd;
        }
        if (at != std::string::npos && colon != std::string::npos && colon < at) {
            out.append(text, pos, colon + 1 - pos);
            out += kMask;
            out.append(text, at, authorityEnd - at);
        } else {
            out.append(text, pos, authorityEnd - pos);
        }
        pos = authorityEnd;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

std::string LogImpl::Redact(const std::string& input) {
    const std::string text = RedactUserInfo(input);
    // Every key holds a "p": only there is a closer look needed.
    struct Key {
        const char* name;
        size_t beforeP;  // characters of the key before its first "p"
    };
    static const Key kKeys[] = {
        {"new_passwd", 4}, {"re_passwd", 3}, {"password", 0}, {"passwd", 0}, {"pwd", 0}};
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t i = 0;
    for (;; ++i) {
        // A plain loop: find_first_of costs a search of its set per character.
        while (i < text.size() && (text[i] | 0x20) != 'p')
            ++i;
        if (i >= text.size())
            break;
        // Every key goes on with "a" ("pass...") or "w" ("pwd") after its "p".
        const char after = i + 1 < text.size() ? static_cast<char>(text[i + 1] | 0x20) : '\0';
        if (after != 'a' && after != 'w')
            continue;
        size_t keyEnd = std::string::npos;
        for (const Key& k : kKeys) {
            if (i < k.beforeP)
                continue;
            const size_t start = i - k.beforeP;
            const size_t n = std::strlen(k.name);
            if (start >= copied && EqualsNoCase(text, start, k.name) &&
                (start == 0 || !IsWordChar(text[start - 1])) &&
                (start + n >= text.size() || !IsWordChar(text[start + n]))) {
                keyEnd = start + n;
                break;
            }
        }
        if (keyEnd == std::string::npos)
            continue;
        size_t valueStart = std::string::npos;
        size_t valueEnd = std::string::npos;
        if (keyEnd < text.size() && text[keyEnd] == '=') {
            // key=value
            valueStart = keyEnd + 1;
            valueEnd = valueStart;
            while (valueEnd < text.size() && !EndsValue(text[valueEnd]))
                ++valueEnd;
        } else if (keyEnd < text.size() && text[keyEnd] == '"') {
            // "key" : "value"
            size_t j = keyEnd + 1;
            while (j < text.size() && text[j] == ' ')
                ++j;
            if (j < text.size() && text[j] == ':') {
                ++j;
                while (j < text.size() && text[j] == ' ')
                    ++j;
                if (j < text.size() && text[j] == '"') {
                    valueStart = j + 1;
                    valueEnd = valueStart;
                    while (valueEnd < text.size() && text[valueEnd] != '"')
                        valueEnd += text[valueEnd] == '\\' && valueEnd + 1 < text.size() ? 2 : 1;
                }
            }
        }
        if (valueStart != std::string::npos && valueEnd > valueStart) {
            out.append(text, copied, valueStart - copied);
            out += kMask;
            copied = valueEnd;
        }
        i = std::max(keyEnd, copied) - 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string LogImpl::Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f && c != 0xc2 && c != 0xe2)
            continue;
        std::string escaped;
        size_t length = 1;
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\n') {
            escaped = "\\n";
        } else if (c == '\r') {
            escaped = "\\r";
        } else if (c == '\t') {
            escaped = "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            escaped = KWStringUtils::Format("\\x%02x", c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            escaped = KWStringUtils::Format("\\u%04x", next);
            length = 2;
        } else if (c == 0xe2 && next == 0x80 && i + 2 < text.size() &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            escaped = static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            length = 3;
        } else {
            continue;
        }
        out.append(text, copied, i - copied);
        out += escaped;
        i += length - 1;
        copied = i + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string LogImpl::Sanitize(const std::string& message) {
    return Escape(Redact(message));
}

std::string LogImpl::OwnFolder(const std::string& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && st.st_uid == geteuid()))
        return folder;
    return folder + "-" + std::to_string(geteuid());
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
