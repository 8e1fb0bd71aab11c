#pragma once

#include <string>

// The job file in the user's home folder. The job is written under a fresh name beside it,
// made exclusively, and renamed into place once complete: whatever was planted at the place
// (a symbolic link, a hard link to another of the user's files, a named pipe) is replaced,
// never written through, and a half-written job is never seen under the job's name.
class JobFile
{
public:
    explicit JobFile(std::string path);
    // Removes the fresh file unless it was put in place.
    ~JobFile();
    JobFile(const JobFile &) = delete;
    JobFile &operator=(const JobFile &) = delete;

    // Makes the fresh file for the calling user, 0600; false with errno set.
    bool create();
    int fd() const { return m_fd; }
    // Closes the fresh file and renames it into place; false with errno set, and the fresh
    // file is gone.
    bool commit();

    const std::string &path() const { return m_path; }

private:
    void discard();

    std::string m_path;
    std::string m_freshPath;
    int m_fd = -1;
};
