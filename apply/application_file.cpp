#include "apply/application_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Closes `fd` after a failure; the failure already reported wins over the close's.
FileFailure abandon(int fd, FileFailure failure) {
    close(fd);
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
    // At a file size limit the kernel sends SIGXFSZ, which would end the
    // program without a word; ignored, the write comes back short or with EFBIG.
    signal(SIGXFSZ, SIG_IGN);

    // No O_TRUNC: nothing is emptied before fstat has shown a regular file.
    // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a FIFO or a device
    // from blocking the open, O_NOCTTY keeps a terminal from becoming ours.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return failure_of(FileOperation::create, errno);
    struct stat status {};
    if (fstat(fd, &status) != 0) return abandon(fd, failure_of(FileOperation::create, errno));
    if (!S_ISREG(status.st_mode)) return abandon(fd, failure_of(FileOperation::create, NOT_A_REGULAR_FILE_CODE));
    if (ftruncate(fd, 0) != 0) return abandon(fd, failure_of(FileOperation::create, errno));
    // O_NONBLOCK stays set: on a regular file it changes nothing.

    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string line(lines[index]);
        line += LINE_END;
        if (int code = write_line(fd, line)) return abandon(fd, failure_of(FileOperation::write, code, index + 1));
    }
    // The closing text promises a file on disk: a failing sync fails the close.
    if (fsync(fd) != 0) return abandon(fd, failure_of(FileOperation::close, errno));
    if (close(fd) != 0) return failure_of(FileOperation::close, errno);
    return std::nullopt;
}

}  // namespace apply
