// Chip-family pieces of the benchmarks: quillonserver and simulated chip devices started in the lab,
// castorserver waited for until it lists them, and the lines a simulated device records.
#ifndef CHIPLAB_H
#define CHIPLAB_H

#include "kxtest.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace benchlab
{
// Reads what a device recorded past the mark.
class RecordTail
{
  public:
    RecordTail() = default;
    ~RecordTail();
    RecordTail(const RecordTail&) = delete;
    RecordTail& operator=(const RecordTail&) = delete;

    bool Open(const std::string& i_strPath);
    // Skips everything recorded so far.
    void Mark();
    // Whole new lines since the last call.
    std::vector<std::string> NewLines();

  private:
    int m_nFd = -1;
    size_t m_uPos = 0;
    std::string m_strPending;
};

// The receiver's HDMI subscription 0 of a write settings record line (16 bytes: address, ..., state at
// byte 14), or "" for other lines.
std::string Subscription0(const std::string& i_strLine);

// quillonserver with a quiet quillon.conf in the folder, waited for (5 s at most) until its API accepts;
// nullptr with a line on stderr when it does not.
std::unique_ptr<kxtest::Process> StartQuillon(const std::string& i_strDir);

// Starts a simulated chip device on the device side at the lab subnet's address ending in the suffix and
// adds it to the devices; its profile is the named one of platform/chipdevice/profiles plus the extra
// lines, written into the folder. With a record path, the device records there (emptied first).
bool StartChipDevice(std::vector<std::unique_ptr<kxtest::Process>>& io_vecDevices,
                     const std::string& i_strDir, const std::string& i_strSuffix, const std::string& i_strId,
                     const std::string& i_strProfile, const std::string& i_strExtra = "",
                     const std::string& i_strRecord = "");

// One chip transmitter and receiver to switch between: their device names, the "matrix set" line that
// routes the one to the other and the line that clears the receiver.
extern const std::string kPairTxName;
extern const std::string kPairRxName;
extern const std::string kPairSet;
extern const std::string kPairSetNull;
// Where the pair's receiver in the folder records.
std::string PairRxRecord(const std::string& i_strDir);
// Starts the pair at the suffixes 41 and 42. The transmitter starts with its stream stopped, so the first
// "matrix set" starts it on an address the chip control server allocates. Both record.
bool StartSwitchPair(std::vector<std::unique_ptr<kxtest::Process>>& io_vecDevices,
                     const std::string& i_strDir);

// castorserver from the path, connected to, and waited for (40 s at most) until "config get devicelist"
// names every device; nullptr with a line on stderr when not.
std::unique_ptr<kxtest::Process> StartCastorListing(const std::string& i_strBin, kxtest::ApiClient& io_client,
                                                    const std::vector<std::string>& i_vecNames);
} // namespace benchlab

#endif
