// Input files that never block on opening and a bounded line reader.
#include "platform/readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/printable.h"

FILE *OpenInputFile(const char *name, bool regular, std::string *why) {
    std::string path = ResolvePath(name);
    // Without O_NONBLOCK, opening a FIFO waits until something opens it for writing, maybe for ever: a WAD
    // file is never a FIFO, so it is looked at before that could happen.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular ? O_NONBLOCK : 0));
    if (fd < 0) {
        *why = FileReason(path, errno);
        return nullptr;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (regular && !S_ISREG(st.st_mode))
        err = ENODEV;
    int flags = err ? 0 : fcntl(fd, F_GETFL);
    if (!err && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        err = errno;
    FILE *fp = err ? nullptr : fdopen(fd, "rb");
    if (!fp && !err)
        err = errno;
    if (err) {
        close(fd);
        *why = err == ENODEV ? "\"" + Printable(path) + "\": not a regular file" : FileReason(path, err);
        errno = err;
        return nullptr;
    }
    return fp;
}

LineStatus LineReader::Next(std::string *line) {
    line->clear();
    number++;
    bool any = false;
    for (;;) {
        if (bytes >= maxBytes) {
            // Only a byte beyond the limit makes the input too big; ending exactly there is fine.
            int c = getc(fp);
            if (c == EOF)
                break;
            return LINE_BIG;
        }
        int c = getc(fp);
        if (c == EOF)
            break;
        bytes++;
        any = true;
        if (c == '\n') {
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return LINE_OK;
        }
        if (c == 0)
            return LINE_NUL;
        line->push_back((char)c);
        // One character more is let in for the CR of a CR LF line end.
        if (line->size() > maxLine + 1 || (line->size() == maxLine + 1 && c != '\r'))
            return LINE_LONG;
    }
    if (ferror(fp))
        return LINE_FAILED;
    if (!any)
        return LINE_END;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return line->size() > maxLine ? LINE_LONG : LINE_OK;
}
