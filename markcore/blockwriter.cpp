/*
 * Collects small writes into one block before they reach the file and passes large ones straight
 * on.
 */
#include "blockwriter.h"

#include <QFileDevice>

BlockWriter::BlockWriter(QFileDevice* file)
    : m_file(file)
{
    m_block.reserve(BlockSize);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

BlockWriter::~BlockWriter()
{
    flush();
}

bool BlockWriter::flush()
{
    if (m_block.isEmpty())
        return true;
    const bool ok = m_file->write(m_block) == m_block.size();
    m_block.resize(0);  // keeps the capacity
    return ok;
}

qint64 BlockWriter::readData(char*, qint64)
{
    return -1;
}

qint64 BlockWriter::writeData(const char* data, qint64 size)
{
    if (m_block.size() + size > BlockSize && !flush())
        return -1;
    // The test above has already flushed any waiting bytes, since they and this size together
    // exceed a block, so the order is kept.
    if (size >= BlockSize)
        return m_file->write(data, size);
    m_block.append(data, int(size));
    return size;
}
