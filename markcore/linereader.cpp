#include "linereader.h"

#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

LineReader::LineReader(QIODevice* device)
    : m_device(device)
{
    // One chunk plus room for what a line end or a peek holds back.
    m_buffer.resize(2 * ChunkSize);
}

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
                if (len >= 2 && nl[-1] == '\r') {
                    ++m_folded;
                    deliver(start, len - 2, output, head, keep);
                    deliver("\n", 1, output, head, keep);
                } else {
                    deliver(start, len, output, head, keep);
                }
                m_pos += len;
                return true;
            }
            // No line end here: pass the piece on, but keep a trailing "\r"
            // back until we know whether "\n" follows.
            const int n = data[m_end - 1] == '\r' ? avail - 1 : avail;
            if (n > 0) {
                deliver(start, n, output, head, keep);
                m_pos += n;
                any = true;
            }
        }
        if (!fill()) {
            if (m_pos < m_end) {
                deliver(m_buffer.constData() + m_pos, m_end - m_pos, output, head, keep);
                m_pos = m_end;
                any = true;
            }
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
        // Whole lines already in the buffer go out in as few writes as
        // possible: one span per run of lines without "\r\n".
        const char* data = m_buffer.constData();
        int lineStart = m_pos;
        int span = m_pos;
        while (done < count) {
            const char* nl = static_cast<const char*>(
                std::memchr(data + lineStart, '\n', size_t(m_end - lineStart)));
            if (!nl)
                break;
            const int i = int(nl - data);
            const bool crlf = i > lineStart && data[i - 1] == '\r';
            if (crlf) {
                ++m_folded;
                output->write(data + span, i - 1 - span);
                span = i;
            }
            m_lastOffset = m_bufferOffset + lineStart;
            m_lastLength = i + 1 - lineStart - (crlf ? 1 : 0);
            lineStart = i + 1;
            ++done;
        }
        if (lineStart > span)
            output->write(data + span, lineStart - span);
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
        if (!out->flush())
            return false;
        loff_t from = offset;
        bool kernelCopies = true;
        while (kernelCopies && from < endOffset) {
            const ssize_t n = ::copy_file_range(in->handle(), &from, out->handle(), nullptr,
                                                size_t(endOffset - from), 0);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS
                && errno != EOPNOTSUPP && errno != EBADF)
                return false;  // the output's own failure, such as a full disk
            kernelCopies = false;  // input ended early, or not between these two files
        }
        offset = from;
        if (offset >= endOffset)
            return seek(endOffset);
    }

    // The plain way, through the buffer.
    if (!seek(offset))
        return false;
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
        if (std::memchr(firsts.constData(), data[m_pos], size_t(firsts.size())))
            return skipped;
        const char* nl = static_cast<const char*>(
            std::memchr(data + m_pos, '\n', size_t(m_end - m_pos)));
        if (nl) {
            const int i = int(nl - data);
            if (i > m_pos && data[i - 1] == '\r')
                ++m_folded;
            m_pos = i + 1;
        } else {
            // A line that runs past the buffer goes the slow way.
            consumeLine(nullptr, nullptr, 0);
        }
        ++skipped;
    }
}

bool LineReader::nextLineStartsWith(const QByteArray& prefix)
{
    while (m_end - m_pos < prefix.size()) {
        if (!fill())
            break;
    }
    const int avail = m_end - m_pos;
    if (avail < prefix.size())
        return false;
    // The prefixes we test hold no line end, so "\r\n" folding cannot matter.
    return std::memcmp(m_buffer.constData() + m_pos, prefix.constData(), size_t(prefix.size())) == 0;
}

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
        m_eof = true;
        m_error = true;
        return false;
    }
    return true;
}
