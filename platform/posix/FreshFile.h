#pragma once

#include <string>

// A file written under a fresh name beside its path, made exclusively, and renamed into place
// once complete (the print job in the user's home, the downloaded update): whatever was
// planted at the place (a symbolic link, a hard link to another of the user's files, a named
// pipe) is replaced, never written through, and a half-written file is never seen under its
// name.
class FreshFile
{
public:
    explicit FreshFile(std::string path);
    // Removes the fresh file unless it was put in place.
    ~FreshFile();
    FreshFile(const FreshFile &) = delete;
    FreshFile &operator=(const FreshFile &) = delete;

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
