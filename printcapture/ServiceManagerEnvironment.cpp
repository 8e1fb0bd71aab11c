/*
 * Reads the user service manager's Environment property over a private sd-bus connection to the
 * bus socket in the given runtime folder and returns its "NAME=value" strings. Any failure along
 * the way, from an empty folder to an unreachable bus, yields an empty list rather than an error.
 */
#include "ServiceManagerEnvironment.h"

#include <cstdlib>

#include <systemd/sd-bus.h>

namespace {

// A bus that does not answer must not hold the print job.
constexpr uint64_t callTimeoutUs = 5 * 1000 * 1000;

}

std::vector<std::string> ServiceManagerEnvironment::variables(const std::string &runtimeDir)
{
    std::vector<std::string> result;
    if (runtimeDir.empty())
        return result;
    sd_bus *bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return result;
    // For example, the runtime folder "/run/user/1000" gives the address
    // "unix:path=/run/user/1000/bus".
    const std::string address = "unix:path=" + runtimeDir + "/bus";
    char **entries = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The && chain stops at the first failing step, so the property is read only once the
    // connection is set up and started; the call timeout bounds a silent bus.
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0
        && sd_bus_set_method_call_timeout(bus, callTimeoutUs) >= 0 && sd_bus_start(bus) >= 0
        && sd_bus_get_property_strv(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                    "org.freedesktop.systemd1.Manager", "Environment", &error, &entries) >= 0) {
        // The caller owns the returned strv, so each string is freed after it is copied, and the
        // array after the loop.
        for (char **entry = entries; entry && *entry; ++entry) {
            result.emplace_back(*entry);
            std::free(*entry);
        }
        std::free(entries);
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}
