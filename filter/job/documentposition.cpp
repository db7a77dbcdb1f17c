// Counting the documents of a job across the filter's runs.

#include "documentposition.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

DocumentPosition nextDocument(const std::string& stateFile, const std::string& job, int count)
{
    DocumentPosition position;
    position.count = count;
    if (job.empty() || count == 1)
        return position;
    std::ifstream in(stateFile);
    std::string lastJob;
    int last = 0;
    // A file holding this job and 2 makes this run document 3. Another job's file, or a missing or
    // unreadable one, leaves the number at 1.
    if (std::getline(in, lastJob) && in >> last && lastJob == job && last > 0)
        position.number = last + 1;
    in.close();
    // With a count of 3 and 2 on file, this is the last document and the file goes. An unknown
    // count (0) never ends here.
    if (count > 0 && position.number >= count) {
        std::remove(stateFile.c_str());
        return position;
    }
    // Written beside and renamed: a run killed meanwhile leaves the old count.
    const std::string part = stateFile + ".new";
    std::ofstream out(part, std::ios::trunc);
    out << job << '\n' << position.number << '\n';
    out.close();
    // Tested after close(), so that a failed flush also keeps the old file in place.
    if (!out || std::rename(part.c_str(), stateFile.c_str()) != 0)
        std::remove(part.c_str());
    return position;
}

void forgetDocuments(const std::string& stateFile, const std::string& job)
{
    std::ifstream in(stateFile);
    std::string lastJob;
    if (!job.empty() && std::getline(in, lastJob) && lastJob == job)
        std::remove(stateFile.c_str());
}
