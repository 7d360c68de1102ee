// tolvane_append_lines: the cost of the run log on its own. Appends every line of SOURCE to
// TARGET the way the run log is written: TARGET removed first, then for each line an open
// at the end (created when missing), one write of the line and CR LF, and a close.
//
//   tolvane_append_lines SOURCE TARGET
//
// Given a run's own log as SOURCE, it writes the same bytes in the same number of lines.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start) + "\r\n");
        start = end + 2;
    }
    return lines;
}

bool appendLine(const char *fileName, const std::string &line)
{
    int fd = ::open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return (::close(fd) == 0) && written;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: tolvane_append_lines SOURCE TARGET\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tolvane_append_lines: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(argv[2]);
    for (const std::string &line : linesOf(text)) {
        if (!appendLine(argv[2], line)) {
            std::fprintf(stderr, "tolvane_append_lines: %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
