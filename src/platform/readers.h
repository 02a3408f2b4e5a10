// Reading what the user hands the program: input files opened without blocking on a FIFO, and text read
// line by line within limits, so an endless or hostile source (/dev/zero, a FIFO, a huge file) ends in a
// message instead of a hang or an exhausted memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens name (through ResolvePath) for reading in binary mode. A directory is refused, and with regular
// also anything but a regular file (FIFO, device, socket); opening then never waits for a FIFO's writer.
// Without regular, a FIFO is opened as a pipe is read, waiting for its writer. On failure answers null and
// sets *why to the FileReason text ("PATH": reason) and errno to the cause (EISDIR for a directory,
// ENODEV for another non-regular file).
FILE *OpenInputFile(const char *name, bool regular, std::string *why);

enum LineStatus {
    LINE_OK,     // *line holds the next line, without its line end (LF, or CR LF)
    LINE_END,    // the end of the input
    LINE_LONG,   // the line has more than maxLine characters; the reader stops there
    LINE_NUL,    // the line holds a zero byte; the reader stops there
    LINE_BIG,    // the input goes on beyond maxBytes
    LINE_FAILED, // a read error (errno tells which)
};

// Reads a stream line by line. Only the current line is held, and no byte beyond maxBytes, nor beyond
// the first maxLine + 2 of a line, is ever read. After any status but LINE_OK, stop reading.
struct LineReader {
    FILE *fp;
    size_t maxLine;
    uint64_t maxBytes;
    uint64_t bytes = 0; // read so far
    int number = 0;     // of the line last read (1 for the first)
    LineStatus Next(std::string *line);
};
