#include "sim/DevSimOptions.h"

namespace quorvane {

namespace {

constexpr OptionSpec kOptions[] = {
    {"--config", nullptr, "FILE", 0,
     "the device description (its format: quorvane-devsim --help); without it one module "
     "\"QV 900\" of a device named \"Simulated device\"",
     nullptr, kDevSimConfig},
    {"--serial", nullptr, nullptr, 0, "serve the device on a new pseudo-terminal", "without --udp",
     kDevSimSerial},
    {"--udp", nullptr, nullptr, 0,
     "serve the device on UDP: broadcasts to 255.255.255.255 and datagrams to its own address, "
     "as its network mode (net_flags bits 0-1) says; it answers from its own address and, as "
     "devices in the field do, from another port than the device port (answer_from_device_port), "
     "and in mode 1 by broadcast until it is given an address (broadcast_until_assigned); meant "
     "for a network namespace of its own",
     nullptr, kDevSimUdp},
    {"--address", nullptr, "A", 0,
     "the device's own IPv4 address (any 127.x.y.z works on lo); several devices can share a "
     "port, each with its own address",
     "127.0.0.2", kDevSimAddress},
    {"--port", nullptr, "N", 0, "the device port, 1 to 65535", "20822", kDevSimPort},
    {"--print-path", nullptr, nullptr, 0,
     "print only where the device is: the terminal's path, then ADDRESS:PORT, one line each",
     nullptr, kDevSimPrintPath},
    {"--log", nullptr, "FILE", 0, "append every frame received and sent to FILE (hex)", nullptr,
     kDevSimLog},
    {"--verbose", "-v", nullptr, 0, "print every frame received and sent (hex)", nullptr,
     kDevSimVerbose},
    {"--expect", nullptr, "FILE", 0,
     "an upgrade file that the modules it is made for should receive (may be repeated); on "
     "stopping, one verdict line per module",
     nullptr, kDevSimExpect},
    {"--make-ufd", nullptr, "DIR", 0,
     "instead of playing the device, write into DIR one valid upgrade file "
     "(model_hardware.ufd) per kind of module, and print their paths",
     nullptr, kDevSimMakeUfd},
    {"--ufd-block", nullptr, "BYTE", 0,
     "block size byte of the files written, 1 to 255 (4: 64-byte blocks)", "4", kDevSimUfdBlock},
    {"--ufd-code", nullptr, "BYTES", 0, "code bytes of each file written", "4120", kDevSimUfdCode},
    {"--fault-seed", nullptr, "N", 0,
     "seed of the description's [faults], 0 to 4294967295; on stopping, the faults injected "
     "are counted",
     nullptr, kDevSimFaultSeed},
    {"--version", nullptr, nullptr, 0, "print the product version and exit", nullptr,
     kDevSimVersion},
    {"--help", "-h", nullptr, 0, "print this help and the description format, and exit", nullptr,
     kDevSimHelp},
};

constexpr DocEntry kExitCodes[] = {
    {"0",
     "stopped by SIGINT or SIGTERM (with --expect: every module that a file is for has "
     "received it exactly), or the files written"},
    {"1",
     "the terminal or the UDP sockets could not be made, the log not opened, a file not "
     "read or written"},
    {"2", "bad device description"},
    {"3", "with --expect: a module's image is not its file"},
    {"64", "bad command line"},
};

const ProgramDoc kDoc{
    "quorvane-devsim",
    "a simulated device for the firmware upgrade utility",
    "quorvane-devsim plays one device of the upgrade protocol on a new pseudo-terminal, on UDP, "
    "or on both, until SIGINT or SIGTERM. Notes about what the device does beyond answering (an "
    "address taken or refused, a unicast ignored by its network mode) go to standard error and "
    "the log.",
    "",
    {},
    kOptions,
    kExitCodes,
    {},
};

}  // namespace

const ProgramDoc& DevSimProgramDoc() {
    return kDoc;
}

}  // namespace quorvane
