/*
 * Serves lines and raw byte ranges of a device out of one sliding buffer. The bytes from m_pos to
 * m_end are unread, and m_bufferOffset is the input offset of the buffer's first byte, so the two
 * together give the position. Methods use up the unread bytes and call fill for more. Those that
 * handle many lines find line ends in the buffer themselves and leave a line that runs past it to
 * consumeLine, which passes it on in pieces through deliver. After the end of the input or a
 * failed read, fill gives nothing more until seek resets the state.
 */
#include "linereader.h"

#include "descriptors.h"

#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

LineReader::LineReader(QIODevice* device)
    : m_device(device)
{
    // One chunk plus room for what a line end or a peek holds back.
    m_buffer.resize(2 * ChunkSize);
}

// Moves the unread bytes to the front and reads up to one chunk behind them. The position stays
// the same, but pointers and indexes into the buffer from before the call no longer fit.
bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(m_end - m_pos));
        m_bufferOffset += m_pos;
        m_end -= m_pos;
        m_pos = 0;
    }
    // The unread bytes must leave some room: with a full buffer this would ask for 0 bytes, and
    // the 0 that comes back would count as the end of the input.
    const qint64 room = qMin<qint64>(ChunkSize, m_buffer.size() - m_end);
    const qint64 n = m_device->read(m_buffer.data() + m_end, room);
    if (n <= 0) {
        m_eof = true;
        m_error = n < 0;
        return false;
    }
    m_end += int(n);
    return true;
}

// Counts and writes the whole piece, but adds to head only until it has keep bytes. A line of 5000
// bytes with keep 4096 leaves a head of 4096 and a length of 5000, which is how lastLineWhole
// tells that the head was cut.
void LineReader::deliver(const char* data, qint64 size, QIODevice* output, QByteArray* head,
                         int keep)
{
    if (size <= 0)
        return;
    m_lastLength += size;
    if (output)
        output->write(data, size);
    if (head && head->size() < keep)
        head->append(data, int(qMin<qint64>(size, keep - head->size())));
}

bool LineReader::consumeLine(QIODevice* output, QByteArray* head, int keep)
{
    if (head)
        head->resize(0);
    m_lastLength = 0;
    // Taken before anything is consumed, since a long line makes fill move the buffer and its
    // start is then gone.
    m_lastOffset = position();
    bool any = false;
    for (;;) {
        const char* data = m_buffer.constData();
        const int avail = m_end - m_pos;
        if (avail > 0) {
            const char* start = data + m_pos;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', size_t(avail)));
            if (nl) {
                const int len = int(nl - start) + 1;
                deliver(start, len, output, head, keep);
                m_pos += len;
                return true;
            }
            // No line end yet, so this piece is passed on and the buffer is free for the next.
            // With full reads, a line of 150000 bytes that starts a chunk comes as 65536, 65536
            // and 18928.
            deliver(start, avail, output, head, keep);
            m_pos += avail;
            any = true;
        }
        if (!fill()) {
            if (m_pos < m_end) {
                deliver(m_buffer.constData() + m_pos, m_end - m_pos, output, head, keep);
                m_pos = m_end;
                any = true;
            }
            // Last bytes without a line feed still count as a line; false means that there was
            // nothing at all.
            return any;
        }
    }
}

bool LineReader::readLineInto(QByteArray* head, int keep)
{
    return consumeLine(nullptr, head, keep);
}

QByteArray LineReader::readLine(int keep)
{
    QByteArray head;
    consumeLine(nullptr, &head, keep);
    return head;
}

QByteArray LineReader::copyLine(QIODevice* output, int keep)
{
    QByteArray head;
    consumeLine(output, &head, keep);
    return head;
}

qint64 LineReader::copyLines(QIODevice* output, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        if (m_pos == m_end && !fill())
            break;
        // Whole lines already in the buffer go out in one write.
        const char* data = m_buffer.constData();
        int lineStart = m_pos;
        const int span = m_pos;
        while (done < count) {
            const char* nl = static_cast<const char*>(
                std::memchr(data + lineStart, '\n', size_t(m_end - lineStart)));
            if (!nl)
                break;
            const int i = int(nl - data);
            // Kept for each line, so that the last one is described as consumeLine would do it.
            // With the buffer at offset 1000, a line from index 20 to a line feed at 29 has offset
            // 1020 and length 10.
            m_lastOffset = m_bufferOffset + lineStart;
            m_lastLength = i + 1 - lineStart;
            lineStart = i + 1;
            ++done;
        }
        if (lineStart > span)
            output->write(data + span, lineStart - span);
        // Must come before the slow way, which starts reading at m_pos.
        m_pos = lineStart;
        // A line that runs past the buffer goes the slow way.
        if (done < count && m_pos < m_end) {
            if (!consumeLine(output, nullptr, 0))
                break;
            ++done;
        }
    }
    return done;
}

void LineReader::copyRest(QIODevice* output)
{
    copyLines(output, std::numeric_limits<qint64>::max());
}

bool LineReader::copyRawTo(QIODevice* output, qint64 endOffset)
{
    // First what the buffer already holds.
    const qint64 fromBuffer = qMin<qint64>(m_end - m_pos, endOffset - position());
    if (fromBuffer > 0) {
        if (output->write(m_buffer.constData() + m_pos, fromBuffer) != fromBuffer)
            return false;
        m_pos += int(fromBuffer);
    }
    qint64 offset = position();
    if (offset >= endOffset)
        return true;

    auto* in = qobject_cast<QFileDevice*>(m_device);
    auto* out = qobject_cast<QFileDevice*>(output);
    if (in && out && in->handle() >= 0 && out->handle() >= 0) {
        // What the output object still holds back must reach its descriptor first, or the kernel's
        // bytes would land in front of it.
        if (!out->flush())
            return false;
        // The kernel reads at this offset and moves it on, but leaves the input's own file
        // position alone. That is why a seek follows even when all is copied.
        loff_t from = offset;
        bool kernelCopies = true;
        while (kernelCopies && from < endOffset) {
            const ssize_t n = retryInterrupted([&] {
                return ::copy_file_range(in->handle(), &from, out->handle(), nullptr,
                                         size_t(endOffset - from), 0);
            });
            if (n > 0)
                continue;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS
                && errno != EOPNOTSUPP && errno != EBADF)
                return false;  // the output's own failure, such as a full disk
            kernelCopies = false;  // input ended early, or not between these two files
        }
        // What the kernel did copy stays counted, so the plain way goes on behind it and no byte
        // is written twice.
        offset = from;
        if (offset >= endOffset)
            return seek(endOffset);
    }

    // The plain way, through the buffer.
    if (!seek(offset))
        return false;
    // If the input ends before endOffset the loop just stops and the result is true; position()
    // then shows how far it came.
    while (position() < endOffset && (m_pos < m_end || fill())) {
        const int n = int(qMin<qint64>(m_end - m_pos, endOffset - position()));
        if (output->write(m_buffer.constData() + m_pos, n) != n)
            return false;
        m_pos += n;
    }
    return true;
}

qint64 LineReader::skipLinesNotStartingWith(const QByteArray& firsts)
{
    qint64 skipped = 0;
    for (;;) {
        if (m_pos == m_end && !fill())
            return skipped;
        const char* data = m_buffer.constData();
        // Looks at the first byte only. An empty line begins with its line feed and is skipped
        // too, unless firsts contains that byte.
        if (std::memchr(firsts.constData(), data[m_pos], size_t(firsts.size())))
            return skipped;
        const char* nl = static_cast<const char*>(
            std::memchr(data + m_pos, '\n', size_t(m_end - m_pos)));
        if (nl) {
            m_pos = int(nl - data) + 1;
        } else {
            // A line that runs past the buffer goes the slow way.
            consumeLine(nullptr, nullptr, 0);
        }
        ++skipped;
    }
}

qint64 LineReader::skipBytes(qint64 count)
{
    qint64 lines = 0;
    bool lineOpen = false;
    while (count > 0) {
        if (m_pos == m_end && !fill())
            return -1;
        const int n = int(qMin<qint64>(count, m_end - m_pos));
        const char* start = m_buffer.constData() + m_pos;
        lines += std::count(start, start + n, '\n');
        // Shows whether the block stopped inside a line. Skipping 5 bytes of "ab\ncdef\n" counts
        // one line feed and ends after 'd'; the rest, "ef\n", is then consumed below and the
        // result is 2.
        lineOpen = start[n - 1] != '\n';
        m_pos += n;
        count -= n;
    }
    if (lineOpen) {
        consumeLine(nullptr, nullptr, 0);
        ++lines;
    }
    return lines;
}

qint64 LineReader::skipLines(qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        if (!consumeLine(nullptr, nullptr, 0))
            return -1;
    }
    return count;
}

bool LineReader::nextLineStartsWith(const QByteArray& prefix)
{
    while (m_end - m_pos < prefix.size()) {
        // A failed fill keeps the unread bytes, so a short last line can still be read after this
        // test.
        if (!fill())
            break;
    }
    const int avail = m_end - m_pos;
    if (avail < prefix.size())
        return false;
    return std::memcmp(m_buffer.constData() + m_pos, prefix.constData(), size_t(prefix.size())) == 0;
}

// May have to read from the device, and so can wait on a pipe, but the bytes it gets stay unread.
bool LineReader::atEnd()
{
    return m_pos == m_end && !fill();
}

bool LineReader::seek(qint64 offset)
{
    m_pos = m_end = 0;
    m_bufferOffset = offset;
    m_eof = false;
    m_lastLength = 0;
    m_lastOffset = -1;
    // A pipe may pass for a file with the framework, which then prints its
    // own warning on the failed seek before our message.
    const auto* file = qobject_cast<QFileDevice*>(m_device);
    const bool pipe = file && file->handle() >= 0 && ::lseek(file->handle(), 0, SEEK_CUR) < 0;
    if (pipe || !m_device->seek(offset)) {
        // Later reads then end at once instead of handing out bytes from a wrong place.
        m_eof = true;
        m_error = true;
        return false;
    }
    return true;
}
