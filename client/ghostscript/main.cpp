// The Ghostscript the send window starts for a print job: called as
//   plimsa-gs @plimsa.rsp -sOutputFile=<pdf> <job>
// it runs the system's gs with the response file and the output switch, adds the procedure
// that reports each finished page as %%[Page: N]%% on standard output, then the job. It
// becomes gs, so gs's exit code is ours; a gs that cannot be run ends with 127.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Printed after every page, so the send window's progress bar follows the conversion. The
// response file can hold switches only: any code in it would open the output device before
// the output file is named.
const char pageMarker[] =
    "<< /EndPage { exch pop 2 ne { (%%[Page: ) print currentpagedevice /PageCount get 1 add "
    "20 string cvs print (]%%\\n) print flush true } { false } ifelse } bind >> setpagedevice";

bool startsWith(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}

int main(int argc, char *argv[])
{
    if (argc != 4 || argv[1][0] != '@' || !startsWith(argv[2], "-sOutputFile=") || argv[3][0] == '\0') {
        std::fprintf(stderr, "usage: %s @<response file> -sOutputFile=<pdf> <PostScript job>\n", argv[0]);
        return 2;
    }
    // The job goes through -f, so a file name that looks like a switch stays a file name.
    const std::string job = std::string("-f") + argv[3];
    char *const args[] = {const_cast<char *>("gs"), argv[1], argv[2], const_cast<char *>("-c"),
                          const_cast<char *>(pageMarker), const_cast<char *>(job.c_str()), nullptr};
    ::execvp("gs", args);
    std::fprintf(stderr, "%s: cannot run gs: %s\n", argv[0], std::strerror(errno));
    return 127;
}
