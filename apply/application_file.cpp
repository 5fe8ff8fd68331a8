#include "apply/application_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/cp437.hpp"

namespace apply {

namespace {

constexpr std::string_view FILE_NAME_END = "iapp.qev";
constexpr std::string_view LINE_END = "\r\n";
constexpr std::uint8_t FIRST_NON_ASCII_CODE = 128;

// The error of a name that is there but is no regular file (a FIFO with a
// reader, a device): the one open gives a FIFO without a reader and a socket,
// so every such name fails alike.
constexpr int NOT_A_REGULAR_FILE_CODE = ENXIO;

FileFailure failure_of(FileOperation operation, int code, std::size_t line = 0) {
    return FileFailure{code, operation, static_cast<std::uint16_t>(line)};
}

// The name as it stands before anything is written: nothing, or a regular
// file this program may write. Opened without O_CREAT and without O_TRUNC, it
// is left as it is; O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a
// FIFO or a device from blocking the open, O_NOCTTY keeps a terminal from
// becoming ours. An immutable or read-only file fails here, as a file that may
// not be written is a failed create.
std::optional<FileFailure> check_name(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return failure_of(FileOperation::create, errno);
    }
    struct stat status {};
    int code = fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? NOT_A_REGULAR_FILE_CODE : 0;
    close(fd);
    if (code != 0) return failure_of(FileOperation::create, code);
    return std::nullopt;
}

// Creates a file of this process's own beside `name` (".NAME.PID.N", hidden
// from a listing of the applications), never one that exists (O_EXCL: a name
// left by an earlier run that was killed is passed over). Returns its
// descriptor and sets `temporary` to its name, or -1 with errno set.
int create_temporary(const std::string& name, std::string& temporary) {
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        temporary = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the rename lasting: the directory's entry synced too. A file system
// that cannot sync a directory (EINVAL) has nothing more to do.
int sync_directory() {
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return errno;
    int code = fsync(directory) != 0 && errno != EINVAL ? errno : 0;
    close(directory);
    return code;
}

// After a failed write, sync or close: what reached the file takes the name
// all the same (it is neither completed nor removed), as far as the file
// system allows; the failure already met is the one reported.
FileFailure publish_partial(int fd, const std::string& temporary, const std::string& name, FileFailure failure) {
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
    if (rename(temporary.c_str(), name.c_str()) == 0)
        (void)sync_directory();
    else
        (void)unlink(temporary.c_str());  // a temporary that stays is hidden; the failure told is the first
    return failure;
}

// One write of the whole `text`: a count short of its size is a short write,
// as a full disk or a file size limit gives it.
int write_line(int fd, std::string_view text) {
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    if (static_cast<std::size_t>(written) < text.size()) return SHORT_WRITE_CODE;
    return 0;
}

}  // namespace

NameEncoding file_name_encoding() {
    return console::names_code_page_437(console::environment_codeset()) ? NameEncoding::code_page_437
                                                                        : NameEncoding::utf8;
}

std::string application_file_name(std::string_view prefix, NameEncoding encoding) {
    std::string name;
    for (char character : prefix) {
        auto code = static_cast<std::uint8_t>(character);
        if (code < FIRST_NON_ASCII_CODE || encoding == NameEncoding::code_page_437)
            name += character;
        else
            console::append_glyph_utf8(code, name);
    }
    name += FILE_NAME_END;
    return name;
}

std::optional<FileFailure> write_application_file(const std::string& name, std::span<const std::string_view> lines) {
    if (std::optional<FileFailure> refused = check_name(name)) return refused;
    std::string temporary;
    int fd = create_temporary(name, temporary);
    if (fd < 0) return failure_of(FileOperation::create, errno);

    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string line(lines[index]);
        line += LINE_END;
        if (int code = write_line(fd, line))
            return publish_partial(fd, temporary, name, failure_of(FileOperation::write, code, index + 1));
    }
    // The closing text promises a file on disk: a failing sync fails the close.
    if (fsync(fd) != 0) return publish_partial(fd, temporary, name, failure_of(FileOperation::close, errno));
    if (close(fd) != 0) return publish_partial(-1, temporary, name, failure_of(FileOperation::close, errno));
    if (rename(temporary.c_str(), name.c_str()) != 0) {
        FileFailure failure = failure_of(FileOperation::close, errno);
        (void)unlink(temporary.c_str());  // a temporary that stays is hidden; the failure told is the rename's
        return failure;
    }
    if (int code = sync_directory()) return failure_of(FileOperation::close, code);
    return std::nullopt;
}

}  // namespace apply
