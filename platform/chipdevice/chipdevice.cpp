// Simulated chip-family device: profile files, the packets it builds (hello, about, settings) and its
// answers to the device protocol, written from the packet layouts of the device protocol.
#include "chipdevice.h"

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <sstream>

namespace chipdevice
{
namespace
{
// Simulates one device. Profile parses key = value text into the device's fixed data. ChipDevice
// builds hello, about and settings packets from that profile plus its 6-byte identity and its
// address, and Handle turns each datagram received on port 6969 into zero or more reply datagrams.
// The device keeps mutable state: the current settings image, sparse flash pages, a 12 KiB bitmap
// memory, a byte-wide register map and an MDIO word map. Reads and writes in the device protocol
// go to one of these stores, chosen by packet type. Control applies text commands that change this
// state or queue datagrams for the server. ProfileSettings depends on the version, identity and
// address, so it is rebuilt whenever those change.
const uint32_t kEdid0First = 0x80008A00u;
const uint32_t kEdid0Last = 0x80008AFFu;
const uint32_t kEdid1First = 0x80005200u;
const uint32_t kEdid1Last = 0x800052FFu;
const uint32_t kTempFirst = 0x80008114u;
const uint32_t kTempLast = 0x80008117u;
// Flash is kept as a map of 4096-byte pages created on first write. Pages that were never written
// read as erased 0xFF bytes.
const uint32_t kFlashPage = 4096;
// Bitmap reads are cut short at this size, and bitmap writes past it are dropped.
const size_t kBitmapSize = 12 * 1024;

// Strips spaces, tabs and carriage returns from both ends, so profile files with CRLF line endings
// parse the same. A blank string returns empty.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
    {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Base 0 lets stoul accept 0x hex, a leading 0 for octal, and decimal. The whole string must be
// consumed and the value must fit in 32 bits. Any stoul exception counts as failure, and *o is
// written only on success.
bool ParseU32(const std::string& s, uint32_t* o)
{
    try
    {
        size_t used = 0;
        unsigned long v = std::stoul(s, &used, 0);
        if (used != s.size() || v > 0xFFFFFFFFul)
        {
            return false;
        }
        *o = (uint32_t)v;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Splits on any run of whitespace, so no entry in the result is empty.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
    {
        out.push_back(w);
    }
    return out;
}

// A sample 256-byte EDID: header, a name, a correct checksum.
Bytes SampleEdid(uint8_t i_u8Seed)
{
    Bytes e(256, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(e.data(), header, 8);
    e[8] = 0x2C;
    e[9] = 0x4D;
    e[10] = i_u8Seed;
    e[18] = 1;
    e[19] = 3;
    uint8_t sum = 0;
    // Bytes 0 to 126 plus byte 127 must sum to 0 mod 256. For seed 1 the bytes sum to 0x78, so
    // byte 127 becomes 0x88. A sum of 0 gives 256, which the cast turns into 0.
    for (int i = 0; i < 127; i++)
    {
        sum = (uint8_t)(sum + e[i]);
    }
    e[127] = (uint8_t)(256 - sum);
    return e;
}

// inet_pton stores the address in network byte order, so a memcpy of the result into a packet puts
// the octets in wire order.
uint32_t Ip(const std::string& s)
{
    in_addr a{};
    inet_pton(AF_INET, s.c_str(), &a);
    return a.s_addr;
}
} // namespace

// Reads a little-endian word. The caller must provide 4 readable bytes.
uint32_t Le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        p[i] = (uint8_t)(v >> (8 * i));
    }
}

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Builds a 10-byte header with byte 0 set to 7, which is the only leading byte Handle accepts, and
// the type little-endian in bytes 8 and 9. Bytes 2 to 5 stay zero for callers to fill.
Bytes Header(int i_nType)
{
    Bytes b(10, 0);
    b[0] = 7;
    PutLe16(&b[8], (uint16_t)i_nType);
    return b;
}

// Writes two lowercase digits per byte, so the text is twice as long as the input.
std::string Hex(const Bytes& i_bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : i_bytes)
    {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Spaces and colons are dropped first, so "0a:1b" and "0a 1b" both give {0x0a, 0x1b}. An odd digit
// count fails before the output is cleared. A bad digit fails after some bytes may already have
// been pushed. Empty input gives empty output and true.
bool FromHex(const std::string& i_strHex, Bytes* o_pBytes)
{
    std::string h;
    for (char c : i_strHex)
    {
        if (c != ' ' && c != ':')
        {
            h += c;
        }
    }
    if (h.size() % 2 != 0)
    {
        return false;
    }
    o_pBytes->clear();
    for (size_t i = 0; i < h.size(); i += 2)
    {
        uint32_t v;
        if (!ParseU32("0x" + h.substr(i, 2), &v))
        {
            return false;
        }
        o_pBytes->push_back((uint8_t)v);
    }
    return true;
}

bool Profile::Load(const std::string& i_strPath, std::string* o_pstrError)
{
    std::ifstream in(i_strPath);
    if (!in)
    {
        *o_pstrError = "cannot read profile " + i_strPath;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The whole file is read into memory and then parsed as text.
    return LoadText(ss.str(), o_pstrError);
}

// Line numbers in error messages count every line, including blank and comment lines. Parsing
// stops at the first error, and fields set on earlier lines keep their new values. Keys that never
// appear keep the values the fields already had.
bool Profile::LoadText(const std::string& i_strText, std::string* o_pstrError)
{
    std::istringstream in(i_strText);
    std::string line;
    int nLine = 0;
    while (std::getline(in, line))
    {
        nLine++;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
        {
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos)
        {
            *o_pstrError = "line " + std::to_string(nLine) + ": expected key = value";
            return false;
        }
        std::string k = Trim(t.substr(0, eq));
        std::string v = Trim(t.substr(eq + 1));
        std::vector<std::string> w = Words(v);
        uint32_t n = 0;
        bool ok = true;
        // Parses the whole value and casts it to the field's type, so an over-wide number is
        // silently truncated. For example, role = 0x1FF stores 0xFF. On a parse failure the field
        // receives 0 and the load then fails.
        auto num = [&](auto* o_p)
        {
            ok = ParseU32(v, &n);
            *o_p = (std::remove_pointer_t<decltype(o_p)>)n;
        };
        if (k == "role")
            num(&u8Role);
        else if (k == "device_type")
            num(&u8Type);
        else if (k == "build")
            num(&u8Build);
        else if (k == "rc")
            num(&u8Rc);
        else if (k == "features")
            num(&u32Features);
        else if (k == "security_chip")
            num(&u8SecurityChip);
        else if (k == "uart_baud")
            num(&u32UartBaud);
        else if (k == "board_id")
            num(&u8BoardId);
        else if (k == "fpga_id")
            num(&u8FpgaId);
        else if (k == "vendor_id")
            num(&u32VendorId);
        else if (k == "product_id")
            num(&u32ProductId);
        else if (k == "about_length")
            num(&nAboutLength);
        else if (k == "settings_version")
            num(&nSettingsVersion);
        else if (k == "stream_state")
            num(&nStreamState);
        else if (k == "stream_flags")
            num(&u8StreamFlags);
        else if (k == "settings_flags")
            num(&u8SettingsFlags);
        else if (k == "display_mode")
            num(&u8DisplayMode);
        else if (k == "status")
            num(&u16Status);
        else if (k == "temperature_word")
            num(&u32TemperatureWord);
        else if (k == "v7_extension")
        {
            // Any non-zero number enables the extension.
            num(&n);
            bV7Extension = n != 0;
        }
        else if (k == "video")
            bStreams = v == "streams";
        else if (k == "name")
            strName = v;
        else if (k == "fpga_branch")
            strFpgaBranch = v;
        else if (k == "cpu_branch")
            strCpuBranch = v;
        else if (k == "comment")
            strComment = v;
        else if (k == "firmware" || k == "details0")
        {
            // Dots are turned into spaces so that "1.2.3" splits into parts. Firmware needs
            // exactly 3 parts and details0 exactly 5, each below 256.
            std::string s = v;
            for (char& c : s)
            {
                c = c == '.' ? ' ' : c;
            }
            std::vector<std::string> parts = Words(s);
            size_t want = k == "firmware" ? 3 : 5;
            ok = parts.size() == want;
            for (size_t i = 0; ok && i < want; i++)
            {
                ok = ParseU32(parts[i], &n) && n < 256;
                (k == "firmware" ? au8Firmware[i] : au8Details0[i]) = (uint8_t)n;
            }
        }
        else if (k == "hardware")
        {
            // A later hardware line replaces the earlier set. Each number is a bit index from 0 to
            // 127 that AboutPacket sets in bytes 16 to 31.
            setHardware.clear();
            for (const std::string& b : w)
            {
                ok = ok && ParseU32(b, &n) && n < 128;
                setHardware.insert((int)n);
            }
        }
        else if (k == "identity_extra")
            ok = FromHex(v, &identityExtra) && identityExtra.size() == 7;
        else if (k == "block")
        {
            Bytes b;
            // Each block line appends one raw settings block of at least 4 bytes, the size of a
            // block header. The blocks are emitted in the order they appear in the file.
            ok = FromHex(v, &b) && b.size() >= 4;
            vecBlocks.push_back(b);
        }
        else if (k == "edid0")
            ok = FromHex(v, &edid0) && edid0.size() == 256;
        else if (k == "edid1")
            ok = FromHex(v, &edid1) && edid1.size() == 256;
        else if (k == "gpio")
        {
            ok = w.size() == 4;
            for (size_t i = 0; ok && i < 4; i++)
            {
                ok = ParseU32(w[i], &au32Gpio[i]);
            }
        }
        else
        {
            *o_pstrError = "line " + std::to_string(nLine) + ": unknown key " + k;
            return false;
        }
        if (!ok)
        {
            *o_pstrError = "line " + std::to_string(nLine) + ": bad value for " + k;
            return false;
        }
    }
    // The sample EDIDs are filled in only after all lines have been read, so a profile may supply
    // one EDID and get a default for the other.
    if (edid0.empty())
    {
        edid0 = SampleEdid(1);
    }
    if (edid1.empty())
    {
        edid1 = SampleEdid(2);
    }
    return true;
}

ChipDevice::ChipDevice(const Profile& i_profile, const uint8_t* i_pu8Id, const std::string& i_strAddr,
                       int i_nSettingsVersion)
    : m_profile(i_profile), m_strAddr(i_strAddr), m_bitmap(kBitmapSize, 0)
{
    memcpy(m_au8Id, i_pu8Id, 6);
    // A version of 0 means the profile's version is used. m_nVersion must be set before
    // ProfileSettings, which chooses the layout by it.
    m_nVersion = i_nSettingsVersion != 0 ? i_nSettingsVersion : i_profile.nSettingsVersion;
    m_settings = ProfileSettings();
}

Bytes ChipDevice::HelloPacket() const
{
    // Firmware and rc go into header bytes 2 to 5. The body is the 6-byte id, then role, type and
    // build, then exactly 7 extra bytes, padded with zeros or truncated. The packet is 26 bytes in
    // total.
    Bytes p = Header(1);
    p[2] = m_profile.au8Firmware[0];
    p[3] = m_profile.au8Firmware[1];
    p[4] = m_profile.au8Firmware[2];
    p[5] = m_profile.u8Rc;
    p.insert(p.end(), m_au8Id, m_au8Id + 6);
    p.push_back(m_profile.u8Role);
    p.push_back(m_profile.u8Type);
    p.push_back(m_profile.u8Build);
    Bytes extra = m_profile.identityExtra;
    extra.resize(7, 0);
    p.insert(p.end(), extra.begin(), extra.end());
    return p;
}

Bytes ChipDevice::AboutPacket() const
{
    Bytes a(258, 0);
    PutLe32(&a[0], 1000);
    PutLe32(&a[4], 2);
    PutLe32(&a[8], 2000);
    PutLe32(&a[12], 3);
    // Hardware bit N sets bit N % 8 of byte 16 + N / 8. For example, bit 10 sets 0x04 in byte 17.
    for (int bit : m_profile.setHardware)
    {
        a[16 + bit / 8] |= (uint8_t)(1u << (bit % 8));
    }
    a[104] = m_profile.u8BoardId;
    a[105] = m_profile.u8FpgaId;
    PutLe32(&a[115], m_profile.u32Features);
    a[119] = m_profile.u8SecurityChip;
    PutLe32(&a[120], m_profile.u32VendorId);
    PutLe32(&a[124], m_profile.u32ProductId);
    // The buffer starts zeroed and at most 39 characters are copied into each 40-byte field, so
    // every string field ends with at least one zero.
    strncpy((char*)&a[128], m_profile.strFpgaBranch.c_str(), 39);
    strncpy((char*)&a[168], m_profile.strCpuBranch.c_str(), 39);
    strncpy((char*)&a[208], m_profile.strComment.c_str(), 39);
    memcpy(&a[248], m_profile.au8Details0, 5);
    // about_length, clamped to 0 to 258, cuts off trailing fields. For example, 120 keeps
    // everything up to and including the security-chip byte at 119.
    a.resize((size_t)std::max(0, std::min(258, m_profile.nAboutLength)));
    Bytes p = Header(17);
    p.insert(p.end(), a.begin(), a.end());
    return p;
}

namespace
{
// Fills one 16-byte video element: the address as raw bytes already in network order, width and
// height little-endian at offsets 4 and 6, 60 at offset 12, and state and flags at 14 and 15. All
// other bytes stay as the caller's zeroed buffer left them.
void PutStream(uint8_t* e, uint32_t addr, int state, uint8_t flags)
{
    memcpy(e, &addr, 4);
    PutLe16(e + 4, 1920);
    PutLe16(e + 6, 1080);
    e[12] = 60;
    e[14] = (uint8_t)state;
    e[15] = flags;
}

void PutUart(uint8_t* e, uint32_t baud = 115200)
{
    PutLe32(e, baud);
    e[4] = 8;
    e[5] = 1;
}

// A block is a 4-byte header (type, element count as one byte, element size little-endian)
// followed by the elements.
Bytes Block(int type, int count, int size, const Bytes& elements)
{
    Bytes b(4, 0);
    b[0] = (uint8_t)type;
    b[1] = (uint8_t)count;
    PutLe16(&b[2], (uint16_t)size);
    b.insert(b.end(), elements.begin(), elements.end());
    return b;
}
} // namespace

Bytes ChipDevice::ProfileSettings() const
{
    const Profile& pr = m_profile;
    // OR-ing the shifted id byte into the network-order word lands it in the third octet on a
    // little-endian host. A shift of 24 lands in the fourth octet, so with id byte 0x05, video
    // stream 0 becomes 239.0.5.1.
    uint32_t base = Ip("239.0.0.0") | ((uint32_t)m_au8Id[5] << 16); // 239.0.<id5>.x
    Bytes videos(4 * 16, 0);
    for (int i = 0; i < 4; i++)
    {
        uint32_t addr = pr.bStreams ? base | ((uint32_t)(i + 1) << 24) : 0;
        // Only element 0 takes the profile's stream state, and only when streams are on. Without
        // streams all four addresses are zero.
        PutStream(&videos[16 * i], addr, pr.bStreams && i == 0 ? pr.nStreamState : 0, pr.u8StreamFlags);
    }
    // The 13-byte IP record holds 1 in byte 0, then the device's own address and a /24 mask in
    // network order. The rest is zero.
    Bytes ip(13, 0);
    ip[0] = 1;
    uint32_t self = Ip(m_strAddr);
    uint32_t mask = Ip("255.255.255.0");
    memcpy(&ip[1], &self, 4);
    memcpy(&ip[5], &mask, 4);
    Bytes name(20, 0);
    // The name is cut to 20 bytes and has no terminator when it is exactly 20 bytes long.
    memcpy(name.data(), pr.strName.data(), std::min<size_t>(20, pr.strName.size()));

    Bytes s;
    if (m_nVersion == 7 || m_nVersion == 8)
    {
        // Version 8 uses 296 bytes. Version 7 uses 464 bytes with the extension and 272 without
        // it. The fixed offsets below must stay inside the smallest of these sizes.
        s.assign(m_nVersion == 8 ? 296 : (pr.bV7Extension ? 464 : 272), 0);
        s[0] = (uint8_t)m_nVersion;
        memcpy(&s[2], m_au8Id, 6);
        PutUart(&s[8], pr.u32UartBaud);
        s[16] = 2;
        s[17] = 3;
        s[18] = pr.u8DisplayMode;
        memcpy(&s[19], ip.data(), 13);
        memcpy(&s[32], name.data(), 20);
        memcpy(&s[52], videos.data(), 64);
        for (int a = 0; a < 6; a++)
        {
            // Only the first three of the six audio addresses are set, with fourth octets 0x10 to
            // 0x12, placed every 16 bytes from offset 116.
            uint32_t addr = pr.bStreams && a < 3 ? base | ((uint32_t)(0x10 + a) << 24) : 0;
            memcpy(&s[116 + 16 * a], &addr, 4);
        }
        s[261] = pr.u8SettingsFlags;
        s[262] = 0x18;
        s[263] = 60;
        PutLe16(&s[264], 1920);
        PutLe16(&s[266], 1080);
        if (m_nVersion == 8)
        {
            // The three default UART records sit at 272, 280 and 288 and end exactly at the
            // 296-byte size of version 8.
            PutUart(&s[272]);
            PutUart(&s[280]);
            PutUart(&s[288]);
        }
    }
    else
    {
        // Every version other than 7 and 8 gets this layout, with version byte 9. It has a 44-byte
        // fixed part followed by video, audio, data and UART blocks. The video elements therefore
        // start at 48, which VideoElement relies on.
        s.assign(44, 0);
        s[0] = 9;
        memcpy(&s[2], m_au8Id, 6);
        PutLe16(&s[8], pr.u16Status);
        s[10] = pr.u8SettingsFlags;
        memcpy(&s[11], ip.data(), 13);
        memcpy(&s[24], name.data(), 20);
        // The block type of the four video elements, 17 or 1, depends only on whether streams are
        // on.
        Bytes header = pr.bStreams ? Block(17, 4, 16, videos) : Block(1, 4, 16, videos);
        s.insert(s.end(), header.begin(), header.end());
        Bytes audio(6 * 12, 0);
        const uint8_t kinds[6] = {64, 65, 66, 128, 129, 130};
        for (int a = 0; a < 6; a++)
        {
            uint32_t addr = pr.bStreams && a < 3 ? base | ((uint32_t)(0x10 + a) << 24) : 0;
            memcpy(&audio[12 * a], &addr, 4);
            audio[12 * a + 5] = kinds[a];
        }
        Bytes ab = Block(18, 6, 12, audio);
        s.insert(s.end(), ab.begin(), ab.end());
        Bytes data(5 * 8, 0);
        for (int d = 0; d < 5; d++)
        {
            data[8 * d + 7] = d < 4 ? 0x40 : 0x41;
        }
        Bytes db = Block(19, 5, 8, data);
        s.insert(s.end(), db.begin(), db.end());
        Bytes uarts(8, 0);
        PutUart(uarts.data(), pr.u32UartBaud);
        Bytes ub = Block(20, 1, 8, uarts);
        s.insert(s.end(), ub.begin(), ub.end());
    }
    // Extra profile blocks are appended to version 8 and version 9 images but never to version 7.
    if (m_nVersion != 7)
    {
        for (const Bytes& b : pr.vecBlocks)
        {
            s.insert(s.end(), b.begin(), b.end());
        }
    }
    return s;
}

Bytes ChipDevice::SettingsPacket(int i_nType) const
{
    Bytes p = Header(i_nType);
    // Sends whatever m_settings currently holds, which can be an image the server wrote through
    // type 19 rather than the profile's own.
    p.insert(p.end(), m_settings.begin(), m_settings.end());
    return p;
}

// The reply goes back to the sender's address and port from local port 6969. strLocal is
// m_strAnswerFrom, which is empty after "from self".
Datagram ChipDevice::Reply(const Datagram& i_in, Bytes i_data) const
{
    Datagram d;
    d.strPeer = i_in.strPeer;
    d.u16PeerPort = i_in.u16PeerPort;
    d.u16LocalPort = 6969;
    d.strLocal = m_strAnswerFrom;
    d.data = std::move(i_data);
    return d;
}

uint8_t ChipDevice::FlashByte(uint32_t i_u32Addr) const
{
    auto it = m_mapFlashPages.find(i_u32Addr / kFlashPage);
    // The address splits into a page and an offset. For example, 5000 is page 1, offset 904.
    return it == m_mapFlashPages.end() ? 0xFF : it->second[i_u32Addr % kFlashPage];
}

void ChipDevice::SetFlashByte(uint32_t i_u32Addr, uint8_t i_u8Value)
{
    Bytes& page = m_mapFlashPages[i_u32Addr / kFlashPage];
    if (page.empty())
    {
        // A new page starts erased at 0xFF, so the bytes around the one written still read as
        // erased.
        page.assign(kFlashPage, 0xFF);
    }
    page[i_u32Addr % kFlashPage] = i_u8Value;
}

Bytes ChipDevice::ReadFlash(uint32_t i_u32Addr, uint32_t i_u32Len) const
{
    Bytes out;
    for (uint32_t i = 0; i < i_u32Len; i++)
    {
        out.push_back(FlashByte(i_u32Addr + i));
    }
    return out;
}

Bytes ChipDevice::ReadBitmap(uint32_t i_u32Addr, uint32_t i_u32Len) const
{
    Bytes out;
    // The result is shorter than requested when the range runs past the end of the bitmap.
    for (uint32_t i = 0; i < i_u32Len && i_u32Addr + i < m_bitmap.size(); i++)
    {
        out.push_back(m_bitmap[i_u32Addr + i]);
    }
    return out;
}

void ChipDevice::Erase(uint32_t i_u32Start, uint32_t i_u32Size)
{
    // A size of 0 erases all flash. Otherwise the page range [start / 4096, (start + size) / 4096)
    // is removed, with both ends rounded down. For example, start 0x800 with size 0x1000 drops
    // page 0 and keeps page 1.
    if (i_u32Size == 0)
    {
        m_mapFlashPages.clear();
        return;
    }
    for (uint32_t page = i_u32Start / kFlashPage; page < (i_u32Start + i_u32Size) / kFlashPage; page++)
    {
        m_mapFlashPages.erase(page);
    }
}

Bytes ChipDevice::RegisterAnswer(int i_nType, uint32_t i_u32Start, uint32_t i_u32End)
{
    Bytes p = Header(i_nType);
    // Every answer has 38 bytes before its data: the header, op 3, start, end and the 6-byte id at
    // 22.
    p.resize(38, 0);
    PutLe32(&p[10], 3);
    PutLe32(&p[14], i_u32Start);
    PutLe32(&p[18], i_u32End);
    memcpy(&p[22], m_au8Id, 6);
    if (i_nType == 25)
    {
        p.resize(42, 0);
        // For type 25, operator[] returns 0 for an MDIO address that was never written, and also
        // inserts it.
        PutLe32(&p[38], m_mapMdio[i_u32Start]);
        return p;
    }
    // A reversed range, or one covering 4097 bytes or more, gets the 38-byte answer with no data.
    if (i_u32End < i_u32Start || i_u32End - i_u32Start >= 4096)
    {
        return p;
    }
    // The end address is inclusive. For example, 0x80008A00 to 0x80008AFF gives 256 bytes.
    uint32_t len = i_u32End - i_u32Start + 1;
    Bytes data(len, 0);
    if (i_nType == 8)
    {
        data = ReadFlash(i_u32Start, len);
    }
    else if (i_nType == 42)
    {
        data = ReadBitmap(i_u32Start, len);
        // Bitmap reads past the end are padded with zeros back to the requested length.
        data.resize(len, 0);
    }
    else if (i_u32Start == kEdid0First && i_u32End == kEdid0Last)
    {
        data = m_profile.edid0;
    }
    else if (i_u32Start == kEdid1First && i_u32End == kEdid1Last)
    {
        data = m_profile.edid1;
    }
    else if (i_u32Start == kTempFirst && i_u32End == kTempLast)
    {
        PutLe32(data.data(), m_profile.u32TemperatureWord);
    }
    else
    {
        for (uint32_t i = 0; i < len; i++)
        {
            auto it = m_mapRegisters.find(i_u32Start + i);
            data[i] = it == m_mapRegisters.end() ? 0 : it->second;
        }
    }
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes ChipDevice::Ack(const Bytes& i_request, int i_nOp) const
{
    // Echoes the request's first 22 bytes (header, op, start, end), replaces the op and appends
    // the id, for 38 bytes in all. The request must hold at least 22 bytes, which Handle checks
    // before calling.
    Bytes p(i_request.begin(), i_request.begin() + 22);
    p.resize(38, 0);
    PutLe32(&p[10], (uint32_t)i_nOp);
    memcpy(&p[22], m_au8Id, 6);
    return p;
}

void ChipDevice::RegisterWrite(int i_nType, uint32_t i_u32Start, const uint8_t* i_pData, size_t i_nLen)
{
    // A whole EDID slot written is the EDID the device presents from then on.
    if ((i_nType == 5 || i_nType == 6) && i_nLen == 256 &&
        (i_u32Start == kEdid0First || i_u32Start == kEdid1First))
    {
        (i_u32Start == kEdid0First ? m_profile.edid0 : m_profile.edid1).assign(i_pData, i_pData + 256);
    }
    // The bytes also land in the store for the type: flash for 8, the bitmap for 42 with writes
    // past its end dropped, and the register map for every other type, including an EDID slot
    // write.
    for (size_t i = 0; i < i_nLen; i++)
    {
        uint32_t a = i_u32Start + (uint32_t)i;
        if (i_nType == 8)
        {
            SetFlashByte(a, i_pData[i]);
        }
        else if (i_nType == 42)
        {
            if (a < m_bitmap.size())
            {
                m_bitmap[a] = i_pData[i];
            }
        }
        else
        {
            m_mapRegisters[a] = i_pData[i];
        }
    }
    // Besides the bytes in the register map, type 25 keeps the first 4 data bytes as one
    // little-endian MDIO word keyed by the start address.
    if (i_nType == 25 && i_nLen >= 4)
    {
        m_mapMdio[i_u32Start] = Le32(i_pData);
    }
}

void ChipDevice::MaskedWrite(int i_nType, uint32_t i_u32Start, uint32_t i_u32Value, uint32_t i_u32Mask)
{
    uint8_t old[4];
    for (int i = 0; i < 4; i++)
    {
        // The old bytes come from flash for type 8 and from the register map for every other type,
        // with operator[] inserting zeros for bytes never written.
        old[i] = i_nType == 8 ? FlashByte(i_u32Start + i) : m_mapRegisters[i_u32Start + i];
    }
    // Bits outside the mask keep their old values. For example, old 0x11223344 with value
    // 0xAABBCCDD and mask 0x0000FFFF gives 0x1122CCDD.
    uint32_t v = (Le32(old) & ~i_u32Mask) | (i_u32Value & i_u32Mask);
    uint8_t b[4];
    PutLe32(b, v);
    RegisterWrite(i_nType, i_u32Start, b, 4);
}

std::vector<Datagram> ChipDevice::Handle(const Datagram& i_in)
{
    std::vector<Datagram> out;
    const Bytes& d = i_in.data;
    if (d.size() < 10 || d[0] != 7 || i_in.u16LocalPort != 6969)
    {
        return out; // RS-232 data on 10001-10004 is only recorded
    }
    int type = d[8] | (d[9] << 8);
    // Ignored types and anything received inside the silence window get no answer.
    if (m_setIgnore.count(type) || m_nNowMs < m_nSilentUntilMs)
    {
        return out;
    }
    // Packets shorter than 14 bytes get op 0, which matches no read, write or erase case below.
    uint32_t op = d.size() >= 14 ? Le32(&d[10]) : 0;
    switch (type)
    {
    case 7:
        out.push_back(Reply(i_in, HelloPacket()));
        break;
    case 15:
        out.push_back(Reply(i_in, AboutPacket()));
        break;
    case 18:
        out.push_back(Reply(i_in, SettingsPacket(20)));
        break;
    case 19:
    {
        Bytes payload(d.begin() + 10, d.end());
        bool reset = false;
        // Versions 7 and 8 ask for a reset with 1 in byte 1. Version 9 asks with bit 0x80 of the
        // little-endian word at bytes 8 and 9. A reset rebuilds the image from the profile;
        // otherwise the payload becomes the settings as sent.
        if (!payload.empty() && (payload[0] == 7 || payload[0] == 8))
        {
            reset = payload.size() > 1 && payload[1] == 1;
        }
        else if (!payload.empty() && payload[0] == 9)
        {
            reset = payload.size() >= 10 && (payload[8] | (payload[9] << 8)) & 0x0080;
        }
        m_settings = reset ? ProfileSettings() : payload;
        out.push_back(Reply(i_in, SettingsPacket(21)));
        break;
    }
    case 5:
    case 6:
    case 8:
    case 25:
    case 42:
    {
        // Start and end occupy bytes 14 to 21, so shorter packets get no answer.
        if (d.size() < 22)
        {
            break;
        }
        uint32_t start = Le32(&d[14]);
        uint32_t end = Le32(&d[18]);
        // Op 1 reads, op 2 writes the data after byte 22, and op 10 applies the value and mask at
        // 22 and 26. Flash erases use op 6 for 64 KiB, op 9 for 4 KiB and op 7 for everything. Any
        // other op gets no answer.
        if (op == 1)
        {
            out.push_back(Reply(i_in, RegisterAnswer(type, start, end)));
        }
        else if (op == 2)
        {
            RegisterWrite(type, start, d.data() + 22, d.size() - 22);
            out.push_back(Reply(i_in, Ack(d, 8)));
        }
        else if (op == 10 && d.size() >= 30)
        {
            MaskedWrite(type, start, Le32(&d[22]), Le32(&d[26]));
            out.push_back(Reply(i_in, Ack(d, 8)));
        }
        else if (type == 8 && (op == 6 || op == 7 || op == 9))
        {
            Erase(start, op == 6 ? 65536 : op == 9 ? 4096 : 0);
            out.push_back(Reply(i_in, Ack(d, 8)));
        }
        else if (type == 42 && op == 9)
        {
            for (uint32_t i = 0; i < 4096 && start + i < m_bitmap.size(); i++)
            {
                m_bitmap[start + i] = 0xFF; // a 4 KiB block of the bitmap memory erased
            }
            out.push_back(Reply(i_in, Ack(d, 8)));
        }
        break;
    }
    case 32:
        if (op == 1)
        {
            // The 54-byte answer carries the four profile GPIO words little-endian at 38 to 53.
            Bytes p = Header(32);
            p.resize(54, 0);
            PutLe32(&p[10], 3);
            for (int i = 0; i < 4; i++)
            {
                PutLe32(&p[38 + 4 * i], m_profile.au32Gpio[i]);
            }
            out.push_back(Reply(i_in, p));
        }
        break;
    case 34:
    {
        // The answer, typed 35, carries the requester's own address in network order.
        Bytes p = Header(35);
        p.resize(14, 0);
        uint32_t a = Ip(i_in.strPeer);
        memcpy(&p[10], &a, 4);
        out.push_back(Reply(i_in, p));
        break;
    }
    case 29:
        if (d.size() >= 26)
        {
            // Echoes the first 26 bytes with the op word replaced by 8. Shorter requests get no
            // answer.
            Bytes p(d.begin(), d.begin() + 26);
            PutLe32(&p[10], 8);
            out.push_back(Reply(i_in, p));
        }
        break;
    case 27:
    {
        // The answer carries the id at 10, a 1 at 26 and the current test-result word at 30.
        Bytes p = Header(27);
        p.resize(34, 0);
        memcpy(&p[10], m_au8Id, 6);
        PutLe32(&p[26], 1);
        PutLe32(&p[30], m_u32TestResult);
        out.push_back(Reply(i_in, p));
        break;
    }
    case 37:
    {
        Bytes p = Header(38);
        p.push_back(m_u8CecAck);
        out.push_back(Reply(i_in, p));
        break;
    }
    case 9:
        // A reset request gets no answer and silences the device for the next 3000 ms, measured by
        // m_nNowMs, until the recorded reset time.
        m_nResetAtMs = m_nNowMs + 3000;
        m_nSilentUntilMs = m_nResetAtMs;
        break;
    default:
        break; // LED, secure AV, infrared and the rest are only recorded
    }
    return out;
}

void ChipDevice::SetIdentity(const uint8_t* i_pu8Id)
{
    memcpy(m_au8Id, i_pu8Id, 6);
    // Rebuilding the image discards any settings the server wrote, because the stream addresses
    // depend on the id.
    m_settings = ProfileSettings();
}

// Returns a pointer into m_settings, which becomes invalid once m_settings is replaced or resized.
// Versions 7 and 8 keep the four elements at 52; version 9 keeps them at 48, after the 44-byte
// fixed part and a 4-byte block header. The size checks require room for all four 16-byte
// elements.
uint8_t* ChipDevice::VideoElement(int i_nIndex)
{
    if (i_nIndex < 0 || i_nIndex > 3)
    {
        return nullptr;
    }
    if (m_nVersion == 7 || m_nVersion == 8)
    {
        return m_settings.size() >= 116 ? &m_settings[52 + 16 * i_nIndex] : nullptr;
    }
    // Version 9: the first block (17 or 1) holds the video elements.
    return m_settings.size() >= 48 + 64 ? &m_settings[48 + 16 * i_nIndex] : nullptr;
}

bool ChipDevice::SetStreamState(int i_nIndex, int i_nState)
{
    uint8_t* e = VideoElement(i_nIndex);
    if (e == nullptr)
    {
        return false;
    }
    // Offset 14 is the state byte that PutStream writes.
    e[14] = (uint8_t)i_nState;
    return true;
}

bool ChipDevice::SetStreamAddress(int i_nIndex, const std::string& i_strAddr)
{
    uint8_t* e = VideoElement(i_nIndex);
    if (e == nullptr)
    {
        return false;
    }
    uint32_t a = Ip(i_strAddr);
    // The address is stored in network order, the same way ProfileSettings stores it.
    memcpy(e, &a, 4);
    return true;
}

// Applies one whitespace-separated command. It returns "ok", an error word, or a hex dump, and
// appends any outgoing datagrams to o_pOut addressed to m_strServer. Numbers accept the forms
// ParseU32 does, such as 0x hex.
std::string ChipDevice::Control(const std::string& i_strLine, std::vector<Datagram>* o_pOut)
{
    std::vector<std::string> w = Words(i_strLine);
    if (w.empty())
    {
        return "error empty";
    }
    uint32_t a = 0;
    uint32_t b = 0;
    Bytes bytes;
    Datagram toServer;
    toServer.strPeer = m_strServer;
    toServer.strLocal = m_strAnswerFrom;
    // Every send reuses toServer, so a peer port set before the call goes out with that datagram.
    auto send = [&](Bytes p, uint16_t port)
    {
        toServer.data = std::move(p);
        toServer.u16LocalPort = port;
        o_pOut->push_back(toServer);
    };
    const std::string& c = w[0];
    if (c == "silence" && w.size() == 2 && ParseU32(w[1], &a))
    {
        m_nSilentUntilMs = m_nNowMs + a;
    }
    else if (c == "ignore" && w.size() == 2 && ParseU32(w[1], &a))
    {
        SetIgnore((int)a, true);
    }
    else if (c == "unignore" && w.size() == 2 && ParseU32(w[1], &a))
    {
        SetIgnore((int)a, false);
    }
    else if (c == "delay" && w.size() == 2 && ParseU32(w[1], &a))
    {
        m_nDelayMs = (int)a;
    }
    else if (c == "send" && w.size() >= 2)
    {
        std::string what = w[1];
        if (what == "hello")
        {
            send(HelloPacket(), 6969);
        }
        else if (what == "rs232" && w.size() == 4 && ParseU32(w[2], &a) && a < 4 && FromHex(w[3], &bytes))
        {
            Bytes p = Header(11);
            p.insert(p.end(), bytes.begin(), bytes.end());
            // UART a is sent both from and to port 10001 + a. For example, UART 2 uses port 10003.
            // The peer port is then set back to 6969.
            toServer.u16PeerPort = (uint16_t)(10001 + a); // the server's RS-232 port of the UART
            send(p, (uint16_t)(10001 + a));
            toServer.u16PeerPort = 6969;
        }
        else if ((what == "infrared" || what == "cec" || what == "i2c") && w.size() == 3 &&
                 FromHex(w[2], &bytes))
        {
            // Infrared goes out as type 16, CEC as 37 and I2C as 39, each with the given bytes
            // after the header.
            Bytes p = Header(what == "infrared" ? 16 : what == "cec" ? 37 : 39);
            p.insert(p.end(), bytes.begin(), bytes.end());
            send(p, 6969);
        }
        else if (what == "settings" && w.size() == 3 && ParseU32(w[2], &a) && (a == 20 || a == 21))
        {
            send(SettingsPacket((int)a), 6969);
        }
        else if (what == "raw" && w.size() == 3 && FromHex(w[2], &bytes))
        {
            send(bytes, 6969);
        }
        else
        {
            return "error send";
        }
    }
    else if (c == "identity" && w.size() == 2 && FromHex(w[1], &bytes) && bytes.size() == 6)
    {
        SetIdentity(bytes.data());
    }
    else if (c == "role" && w.size() == 2 && ParseU32(w[1], &a))
    {
        SetRole((uint8_t)a);
    }
    else if (c == "stream" && w.size() == 4 && ParseU32(w[1], &a) && w[2] == "state" && ParseU32(w[3], &b))
    {
        return SetStreamState((int)a, (int)b) ? "ok" : "error stream";
    }
    else if (c == "stream" && w.size() == 4 && ParseU32(w[1], &a) && w[2] == "address")
    {
        return SetStreamAddress((int)a, w[3]) ? "ok" : "error stream";
    }
    else if (c == "from" && w.size() == 2)
    {
        // "self" clears the answer-from address; any other word is used as given.
        SetAnswerFrom(w[1] == "self" ? "" : w[1]);
    }
    else if (c == "cecack" && w.size() == 2 && ParseU32(w[1], &a))
    {
        SetCecAck((uint8_t)a);
    }
    else if (c == "testresult" && w.size() == 2 && ParseU32(w[1], &a))
    {
        SetTestResult(a);
    }
    else if (c == "dump" && w.size() == 2 && w[1] == "settings")
    {
        return Hex(m_settings);
    }
    else if (c == "dump" && w.size() == 4 && ParseU32(w[2], &a) && ParseU32(w[3], &b) && b <= 65536)
    {
        if (w[1] == "flash")
        {
            return Hex(ReadFlash(a, b));
        }
        if (w[1] == "bitmap")
        {
            return Hex(ReadBitmap(a, b));
        }
        return "error dump";
    }
    else
    {
        return "error unknown";
    }
    return "ok";
}
} // namespace chipdevice
