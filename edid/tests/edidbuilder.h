// Synthetic EDIDs for the tests: a base block with valid header and checksum, optional CEA extension,
// written as hexadecimal text or bytes.
#ifndef EDIDBUILDER_H
#define EDIDBUILDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CEdidBuilder
{
  public:
    CEdidBuilder()
    {
        // The fixed eight-byte EDID header that every base block starts with; the tests' "header"
        // case changes byte 1 of it.
        const uint8_t aHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        for (int i = 0; i < 8; ++i)
        {
            m_aBase[i] = aHeader[i];
        }
        m_aBase[18] = 1; // version 1.3
        m_aBase[19] = 3;
        for (int i = 38; i < 54; ++i)
        {
            m_aBase[i] = 0x01; // standard timings unused
        }
    }

    // Writes whatever base byte index is given; the tests use bytes 35 to 37, which hold the
    // established-timing bits.
    CEdidBuilder& Established(int i_nByte, uint8_t i_u8Bits)
    {
        m_aBase[i_nByte] = i_u8Bits;
        return *this;
    }
    // Slot n fills bytes 38 + 2n and 39 + 2n, so slots 0 to 7 cover the bytes 38 to 53 that the
    // constructor sets to 0x01.
    CEdidBuilder& Standard(int i_nSlot, uint8_t i_u8First, uint8_t i_u8Second)
    {
        m_aBase[38 + 2 * i_nSlot] = i_u8First;
        m_aBase[39 + 2 * i_nSlot] = i_u8Second;
        return *this;
    }
    // A detailed timing descriptor: clock in kHz (multiple of 10), active and blanking sizes.
    static std::vector<uint8_t> Dtd(uint32_t i_u32ClockKHz, uint32_t i_u32HActive, uint32_t i_u32HBlank,
                                    uint32_t i_u32VActive, uint32_t i_u32VBlank)
    {
        std::vector<uint8_t> vecDesc(18, 0);
        // The clock is stored in 10 kHz units, low byte first: 148500 kHz gives 14850 = 0x3A02,
        // written as 0x02 then 0x3A.
        uint32_t u32Clock = i_u32ClockKHz / 10;
        vecDesc[0] = uint8_t(u32Clock & 0xFF);
        vecDesc[1] = uint8_t(u32Clock >> 8);
        vecDesc[2] = uint8_t(i_u32HActive & 0xFF);
        vecDesc[3] = uint8_t(i_u32HBlank & 0xFF);
        // The top four bits of the 12-bit active and blanking sizes share one byte: 1920 = 0x780
        // and 280 = 0x118 give low bytes 0x80 and 0x18 and this byte 0x71.
        vecDesc[4] = uint8_t(((i_u32HActive >> 8) << 4) | (i_u32HBlank >> 8));
        vecDesc[5] = uint8_t(i_u32VActive & 0xFF);
        vecDesc[6] = uint8_t(i_u32VBlank & 0xFF);
        vecDesc[7] = uint8_t(((i_u32VActive >> 8) << 4) | (i_u32VBlank >> 8));
        vecDesc[8] = 88; // sync offsets and widths, so that edid-decode accepts the timing
        vecDesc[9] = 44;
        vecDesc[10] = 0x45;
        vecDesc[17] = 0x1E;
        return vecDesc;
    }
    // Slot 0..3 of the base block.
    CEdidBuilder& BaseDtd(int i_nSlot, const std::vector<uint8_t>& i_vecDesc)
    {
        // Slots start at 54, 72, 90 and 108, so four 18-byte descriptors end at byte 125.
        Put(m_aBase, 54 + 18 * i_nSlot, i_vecDesc);
        return *this;
    }
    // A CEA extension (revision 3) with the data blocks and descriptors; native count in byte 3.
    CEdidBuilder& Cea(const std::vector<uint8_t>& i_vecDataBlocks,
                      const std::vector<std::vector<uint8_t>>& i_vecDtds, uint8_t i_u8NativeCount,
                      uint8_t i_u8Revision = 3)
    {
        // The whole extension is zeroed first, so a second call drops the blocks and descriptors
        // of the first.
        m_bCea = true;
        for (uint8_t& u8 : m_aCea)
        {
            u8 = 0;
        }
        m_aCea[0] = 0x02;
        m_aCea[1] = i_u8Revision;
        // Byte 2 is where the descriptors start: 4 header bytes plus the data blocks, e.g. one
        // video block of three codes gives 4 + 4 = 8.
        m_aCea[2] = uint8_t(4 + i_vecDataBlocks.size());
        // Only the low four bits are kept, so 15 is the largest native count that can be written.
        m_aCea[3] = i_u8NativeCount & 0x0F;
        Put(m_aCea, 4, i_vecDataBlocks);
        int nOffset = m_aCea[2];
        for (const std::vector<uint8_t>& vecDtd : i_vecDtds)
        {
            Put(m_aCea, nOffset, vecDtd);
            nOffset += 18;
        }
        return *this;
    }
    // A video data block of the codes (bit 7 = native).
    static std::vector<uint8_t> VideoBlock(const std::vector<uint8_t>& i_vecCodes)
    {
        // 0x40 goes in the top bits and the code count in the low bits: three codes give 0x43.
        std::vector<uint8_t> vecBlock{uint8_t(0x40 | i_vecCodes.size())};
        vecBlock.insert(vecBlock.end(), i_vecCodes.begin(), i_vecCodes.end());
        return vecBlock;
    }
    CEdidBuilder& ExtensionCount(uint8_t i_u8Count)
    {
        m_nExtCount = i_u8Count;
        return *this;
    }
    CEdidBuilder& BreakBaseChecksum()
    {
        m_bBadBaseSum = true;
        return *this;
    }
    CEdidBuilder& BreakCeaChecksum()
    {
        m_bBadCeaSum = true;
        return *this;
    }
    CEdidBuilder& Poke(int i_nOffset, uint8_t i_u8Value)
    {
        // Pokes are applied in order by Bytes after the checksums, so a poke leaves the checksum
        // as it was computed; offsets from 128 up exist only when Cea was called.
        m_vecPokes.push_back({i_nOffset, i_u8Value});
        return *this;
    }

    std::vector<uint8_t> Bytes() const
    {
        uint8_t aBase[128];
        uint8_t aCea[128];
        std::copy(m_aBase, m_aBase + 128, aBase);
        std::copy(m_aCea, m_aCea + 128, aCea);
        // -1 means automatic: 1 with a CEA block, 0 without; ExtensionCount overrides it even
        // while 256 bytes are still output.
        aBase[126] = uint8_t(m_nExtCount >= 0 ? m_nExtCount : (m_bCea ? 1 : 0));
        Sum(aBase, m_bBadBaseSum);
        Sum(aCea, m_bBadCeaSum);
        // 256 bytes only when Cea was called, 128 otherwise.
        std::vector<uint8_t> vecBytes(m_bCea ? 256 : 128);
        for (size_t i = 0; i < vecBytes.size(); ++i)
        {
            vecBytes[i] = i < 128 ? aBase[i] : aCea[i - 128];
        }
        for (const auto& stPoke : m_vecPokes)
        {
            vecBytes[size_t(stPoke.first)] = stPoke.second;
        }
        return vecBytes;
    }
    // The separator goes between bytes only: Hex(" ") of 128 bytes is 128 * 2 + 127 = 383
    // characters.
    std::string Hex(const char* i_pszSep = "") const
    {
        std::string strHex;
        for (uint8_t u8 : Bytes())
        {
            char szByte[4];
            snprintf(szByte, sizeof(szByte), "%02x", u8);
            if (!strHex.empty())
            {
                strHex += i_pszSep;
            }
            strHex += szByte;
        }
        return strHex;
    }

  private:
    static void Put(uint8_t* io_pBlock, int i_nOffset, const std::vector<uint8_t>& i_vecBytes)
    {
        // Writing stops before byte 127, so a descriptor never reaches the checksum that Sum
        // fills, and longer input is cut off.
        for (size_t i = 0; i < i_vecBytes.size() && i_nOffset + i < 127; ++i)
        {
            io_pBlock[size_t(i_nOffset) + i] = i_vecBytes[i];
        }
    }
    static void Sum(uint8_t* io_pBlock, bool i_bBreak)
    {
        unsigned uSum = 0;
        for (int i = 0; i < 127; ++i)
        {
            uSum += io_pBlock[i];
        }
        // Makes all 128 bytes add up to 0 modulo 256: a low sum byte of 0x34 gives 0xCC, and 0
        // gives 0.
        io_pBlock[127] = uint8_t((256 - (uSum & 0xFF)) & 0xFF);
        if (i_bBreak)
        {
            // Flipping the lowest bit moves the total by one, so the block no longer sums to 0
            // modulo 256.
            io_pBlock[127] ^= 0x01;
        }
    }

    uint8_t m_aBase[128] = {};
    uint8_t m_aCea[128] = {};
    bool m_bCea = false;
    // -1 means not set; Bytes then derives the count from m_bCea.
    int m_nExtCount = -1;
    bool m_bBadBaseSum = false;
    bool m_bBadCeaSum = false;
    std::vector<std::pair<int, uint8_t>> m_vecPokes;
};

#endif
