// CEA-861 InfoFrame and IEC 60958 channel-status fields: readers and writers that touch only their
// own bits, and the code tables of frequencies, word lengths and names.
#include "av_infoframe.h"

#include <string.h>

// Each table ends with {0, ""}. Codes 16 and 17 come from picture_aspect_of_ratio and do not fit
// the two-bit M field of the frame.
const enum_entry picture_aspect_names[] = {{0, "ASPECT_NO_DATA"},  {1, "ASPECT_4_3"},    {2, "ASPECT_16_9"},
                                           {16, "ASPECT_256_135"}, {17, "ASPECT_64_27"}, {0, ""}};
// The codes are 16 plus the CN bits, as avi_infoframe_content_type builds them. Code 0 stands for
// a frame with ITC clear.
const enum_entry content_type_names[] = {{0, "NO_DATA"}, {16, "GRAPHICS"}, {17, "PHOTO"},
                                         {18, "CINEMA"}, {19, "GAME"},     {0, ""}};
const enum_entry scan_information_names[] = {{0, "NO_DATA"}, {1, "OVERSCAN"}, {2, "UNDERSCAN"}, {0, ""}};
const enum_entry quantization_range_names[] = {{0, "DEFAULT"}, {1, "LIMITED"}, {2, "FULL"}, {0, ""}};
// The codes equal the COLORIMETRY_* macros, which the AVI readers and writers return and take.
const enum_entry colorimetry_names[] = {{0, "NO_DATA"},
                                        {1, "RGB"},
                                        {2, "BT601"},
                                        {3, "BT709"},
                                        {4, "XVYCC601"},
                                        {5, "XVYCC709"},
                                        {6, "SYCC601"},
                                        {7, "ADOBE_YCC601"},
                                        {8, "ADOBE_RGB"},
                                        {9, "BT2020_YCC_CONST"},
                                        {10, "BT2020_YCC"},
                                        {11, "BT2020_RGB"},
                                        {0, ""}};
// The keys are the sampling frequency codes. Code 8 is SAMPLING_FREQUENCY_NOT_INDICATED, and codes
// 10, 11 and 13 to 15 have no name.
const enum_entry sampling_frequency_names[] = {
    {0, "44.1kHz"}, {1, "88.2kHz"}, {2, "22.05kHz"},      {3, "176.4kHz"}, {4, "48kHz"},  {5, "96kHz"},
    {6, "24kHz"},   {7, "192kHz"},  {8, "Not Indicated"}, {9, "768kHz"},   {12, "32kHz"}, {0, ""}};
const enum_entry audio_encoding_names[] = {{0, "LPCM"}, {1, "ENCODED_HBR"}, {2, "ENCODED_OTHER"}, {0, ""}};
// The key is the allocation code. The name lists the speaker slots, with X for an unused slot;
// code 11, for example, names FL, FR, LFE, FC, RL and RR.
const enum_entry channel_allocation_names[] = {{0, "2 Channels (FL-FR)"},
                                               {1, "2.1 Channels (FL-FR-LFE)"},
                                               {2, "3 Channels (FL-FR-X-FC)"},
                                               {3, "3.1 Channels (FL-FR-LFE-FC)"},
                                               {4, "3 Channels (FL-FR-X-X-RC)"},
                                               {5, "3.1 Channels (FL-FR-LFE-X-RC)"},
                                               {6, "4 Channels (FL-FR-X-FC-RC)"},
                                               {7, "4.1 Channels (FL-FR-LFE-FC-RC)"},
                                               {8, "4 Channels (FL-FR-X-X-RL-RR)"},
                                               {9, "4.1 Channels (FL-FR-LFE-X-RL-RR)"},
                                               {10, "5 Channels (FL-FR-X-FC-RL-RR)"},
                                               {11, "5.1 Channels (FL-FR-LFE-FC-RL-RR)"},
                                               {12, "5 Channels (FL-FR-X-X-RL-RR-RC)"},
                                               {13, "5.1 Channels (FL-FR-LFE-X-RL-RR-RC)"},
                                               {14, "6 Channels (FL-FR-X-FC-RL-RR-RC)"},
                                               {15, "6.1 Channels (FL-FR-LFE-FC-RL-RR-RC)"},
                                               {16, "6 Channels (FL-FR-X-X-RL-RR-RLC-RRC)"},
                                               {17, "6.1 Channels (FL-FR-LFE-X-RL-RR-RLC-RRC)"},
                                               {18, "7 Channels (FL-FR-X-FC-RL-RR-RLC-RRC)"},
                                               {19, "7.1 Channels (FL-FR-LFE-FC-RL-RR-RLC-RRC)"},
                                               {20, "4 Channels (FL-FR-X-X-X-X-FLC-FRC)"},
                                               {21, "4.1 Channels (FL-FR-LFE-X-X-X-FLC-FRC)"},
                                               {22, "5 Channels (FL-FR-X-FC-X-X-FLC-FRC)"},
                                               {23, "5.1 Channels (FL-FR-LFE-FC-X-X-FLC-FRC)"},
                                               {24, "5 Channels (FL-FR-X-X-RC-X-FLC-FRC)"},
                                               {25, "5.1 Channels (FL-FR-LFE-X-RC-X-FLC-FRC)"},
                                               {26, "6 Channels (FL-FR-X-FC-RC-X-FLC-FRC)"},
                                               {27, "6.1 Channels (FL-FR-LFE-FC-RC-X-FLC-FRC)"},
                                               {28, "6 Channels (FL-FR-X-X-RL-RR-FLC-FRC)"},
                                               {29, "6.1 Channels (FL-FR-LFE-X-RL-RR-FLC-FRC)"},
                                               {30, "7 Channels (FL-FR-X-FC-RL-RR-FLC-FRC)"},
                                               {31, "7.1 Channels (FL-FR-LFE-FC-RL-RR-FLC-FRC)"},
                                               {32, "6 Channels (X-FCH-RR-RL-FC-X-FR-FL)"},
                                               {33, "6.1 Channels (X-FCH-RR-RL-FC-LFE-FR-FL)"},
                                               {34, "6 Channels (TC-X-RR-RL-FC-X-FR-FL)"},
                                               {35, "6.1 Channels (TC-X-RR-RL-FC-LFE-FR-FL)"},
                                               {36, "6 Channels (FRH-FLH-RR-RL-X-X-FR-FL)"},
                                               {37, "6.1 Channels (FRH-FLH-RR-RL-X-LFE-FR-FL)"},
                                               {38, "6 Channels (FRW-FLW-RR-RL-X-X-FR-FL)"},
                                               {39, "6.1 Channels (FRW-FLW-RR-RL-X-LFE-FR-FL)"},
                                               {40, "7 Channels (TC-RC-RR-RL-FC-X-FR-FL)"},
                                               {41, "7.1 Channels (TC-RC-RR-RL-FC-LFE-FR-FL)"},
                                               {42, "7 Channels (FCH-RC-RR-RL-FC-X-FR-FL)"},
                                               {43, "7.1 Channels (FCH-RC-RR-RL-FC-LFE-FR-FL)"},
                                               {44, "7 Channels (TC-FCH-RR-RL-FC-X-FR-FL)"},
                                               {45, "7.1 Channels (TC-FCH-RR-RL-FC-LFE-FR-FL)"},
                                               {46, "7 Channels (FRH-FLH-RR-RL-FC-X-FR-FL)"},
                                               {47, "7.1 Channels (FRH-FLH-RR-RL-FC-LFE-FR-FL)"},
                                               {48, "7 Channels (FRW-FLW-RR-RL-FC-X-FR-FL)"},
                                               {49, "7.1 Channels (FRW-FLW-RR-RL-FC-LFE-FR-FL)"},
                                               {0, ""}};

// Each count is the number of speakers named for the code: code 11 has six names and so holds 6.
// The table ends at {-1, 0} because 0 is a real code.
const int_pair channel_allocation_count_table[] = {
    {0, 2},  {1, 3},  {2, 3},  {3, 4},  {4, 3},  {5, 4},  {6, 4},  {7, 5},  {8, 4},  {9, 5},  {10, 5},
    {11, 6}, {12, 5}, {13, 6}, {14, 6}, {15, 7}, {16, 6}, {17, 7}, {18, 7}, {19, 8}, {20, 4}, {21, 5},
    {22, 5}, {23, 6}, {24, 5}, {25, 6}, {26, 6}, {27, 7}, {28, 6}, {29, 7}, {30, 7}, {31, 8}, {32, 6},
    {33, 7}, {34, 6}, {35, 7}, {36, 6}, {37, 7}, {38, 6}, {39, 7}, {40, 7}, {41, 8}, {42, 7}, {43, 8},
    {44, 7}, {45, 8}, {46, 7}, {47, 8}, {48, 7}, {49, 8}, {-1, 0}};

// Valid exactly when channel_allocation_names holds a name for the code.
int audio_channel_allocation_is_valid(int code)
{
    return enum_name(code, channel_allocation_names) != NULL;
}

int audio_channel_allocation_count(int code)
{
    // A linear scan that stops at the negative sentinel key, so an unknown code such as 50 returns
    // 0.
    for (const int_pair* p = channel_allocation_count_table; p->key >= 0; p++)
    {
        if (p->key == code)
        {
            return p->value;
        }
    }
    return 0;
}

// Ordered by frequency, not by code. The sentinel key is -1 because code 0 (44100 Hz) is real.
// Code 8 has no row, so it has no frequency.
const int_pair sampling_frequency_table[] = {{2, 22050},  {6, 24000},  {12, 32000}, {0, 44100},
                                             {4, 48000},  {1, 88200},  {5, 96000},  {3, 176400},
                                             {7, 192000}, {9, 768000}, {-1, 0}};
// Codes 5 and 12 both give 20 bits, and code 0 gives 0 bits.
const int_pair word_length_table[] = {{4, 16},  {3, 17},  {2, 18}, {1, 19},  {5, 20}, {12, 20},
                                      {11, 21}, {10, 22}, {9, 23}, {13, 24}, {0, 0},  {-1, 0}};

// Replaces the bits of `mask` (already shifted) with the value shifted by `shift`.
static void avi_set_bits(uint8_t* byte, uint8_t mask, int shift, int value)
{
    *byte = (uint8_t)((*byte & ~mask) | (((unsigned)value << shift) & mask));
}

// ---- AVI InfoFrame ------------------------------------------------------------------------------------

int avi_infoframe_colorimetry(const uint8_t* avi)
{
    // Y is PB1 bits 7-5 (colour format), C is PB2 bits 7-6 and EC is PB3 bits 6-4.
    int y = (avi[0] >> 5) & 0x07;
    int c = (avi[1] >> 6) & 0x03;
    int ec = (avi[2] >> 4) & 0x07;
    switch (c)
    {
    case 0:
        // C 0 carries no colorimetry. Only an RGB colour format (Y 0) turns it into
        // COLORIMETRY_RGB.
        return y == 0 ? COLORIMETRY_RGB : COLORIMETRY_NO_DATA;
    case 1:
        return COLORIMETRY_BT601;
    case 2:
        return COLORIMETRY_BT709;
    default:
        break;
    }
    // EC 0 to 5 index this list in order. EC 4 always reads as ADOBE_RGB, whatever Y holds.
    static const int extended[] = {COLORIMETRY_XVYCC601,  COLORIMETRY_XVYCC709,
                                   COLORIMETRY_SYCC601,   COLORIMETRY_ADOBE_YCC601,
                                   COLORIMETRY_ADOBE_RGB, COLORIMETRY_BT2020_YCC_CONST};
    if (ec < 6)
    {
        return extended[ec];
    }
    // EC 6 is shared by two colorimetries, so Y picks between them: RGB when Y is 0, otherwise
    // BT2020_YCC. EC 7 reads as no data.
    if (ec == 6)
    {
        return y == 0 ? COLORIMETRY_BT2020_RGB : COLORIMETRY_BT2020_YCC;
    }
    return COLORIMETRY_NO_DATA;
}

// Y takes color_format unless the colorimetry forces RGB (Y 0). NO_DATA or an unknown value writes
// C 0 and EC 0 and keeps the given Y. For example, BT709 with format 2 writes Y 2, C 2, EC 0.
void avi_infoframe_set_colorimetry(uint8_t* avi, int color_format, int colorimetry)
{
    int c = 0;
    int ec = 0;
    int y = color_format;
    switch (colorimetry)
    {
    case COLORIMETRY_RGB:
        y = 0;
        break;
    case COLORIMETRY_BT601:
        c = 1;
        break;
    case COLORIMETRY_BT709:
        c = 2;
        break;
    case COLORIMETRY_XVYCC601:
    case COLORIMETRY_XVYCC709:
    case COLORIMETRY_SYCC601:
    case COLORIMETRY_ADOBE_YCC601:
    case COLORIMETRY_BT2020_YCC_CONST:
        c = 3;
        // Subtracting gives the index into the reader's extended list: SYCC601 6-4=2 and
        // BT2020_YCC_CONST 9-4=5.
        ec = colorimetry - COLORIMETRY_XVYCC601;
        break;
    case COLORIMETRY_ADOBE_RGB:
        c = 3;
        ec = 4;
        y = 0;
        break;
    case COLORIMETRY_BT2020_YCC:
        c = 3;
        ec = 6;
        break;
    case COLORIMETRY_BT2020_RGB:
        c = 3;
        ec = 6;
        y = 0;
        break;
    default:
        break;
    }
    // Only the three fields are replaced, so the active-format flag, scan, aspect, active format,
    // quantization and ITC bits stay as they were.
    avi_set_bits(&avi[0], 0xe0, 5, y);
    avi_set_bits(&avi[1], 0xc0, 6, c);
    avi_set_bits(&avi[2], 0x70, 4, ec);
}

// A0 flag, PB1 bit 4.
int avi_infoframe_has_active_format(const uint8_t* avi)
{
    return (avi[0] >> 4) & 0x01;
}

int avi_infoframe_scan_information(const uint8_t* avi)
{
    // S field, PB1 bits 1-0. Value 3 is reported as 0.
    int s = avi[0] & 0x03;
    return s == 1 || s == 2 ? s : 0;
}

int avi_infoframe_picture_aspect(const uint8_t* avi)
{
    // M field, PB2 bits 5-4. Value 3 is reported as 0, so only codes 0, 1 and 2 come out.
    int m = (avi[1] >> 4) & 0x03;
    return m == 1 || m == 2 ? m : 0;
}

void avi_infoframe_set_picture_aspect(uint8_t* avi, int aspect)
{
    // Codes 16 and 17 of picture_aspect_names cannot be carried in two bits and are written as 0.
    avi_set_bits(&avi[1], 0x30, 4, aspect == 1 || aspect == 2 ? aspect : 0);
}

int avi_infoframe_active_format(const uint8_t* avi)
{
    // R field, PB2 bits 3-0. It is reported only when A0 is set, otherwise 0.
    return avi_infoframe_has_active_format(avi) ? avi[1] & 0x0f : 0;
}

int avi_infoframe_itc(const uint8_t* avi)
{
    // ITC, PB3 bit 7.
    return (avi[2] >> 7) & 0x01;
}

int avi_infoframe_rgb_range(const uint8_t* avi)
{
    // Q field, PB3 bits 3-2. Reading treats 3 as 0, and the setter masks the range to two bits.
    int q = (avi[2] >> 2) & 0x03;
    return q == 1 || q == 2 ? q : 0;
}

void avi_infoframe_set_rgb_range(uint8_t* avi, int range)
{
    avi_set_bits(&avi[2], 0x0c, 2, range & 0x03);
}

int avi_infoframe_vic(const uint8_t* avi)
{
    // VIC, the low seven bits of PB4.
    return avi[3] & 0x7f;
}

void avi_infoframe_set_vic(uint8_t* avi, int vic)
{
    // A VIC outside 1 to 127 is written as 0. PB4 bit 7 is kept.
    avi_set_bits(&avi[3], 0x7f, 0, vic >= 1 && vic <= 127 ? vic : 0);
}

int avi_infoframe_ycc_range(const uint8_t* avi)
{
    int yq = (avi[4] >> 6) & 0x03;
    // YQ, PB5 bits 7-6, converted to quantization_range_names codes: 0 gives 1 (LIMITED), 1 gives
    // 2 (FULL), and 2 or 3 give 0.
    return yq == 0 ? 1 : yq == 1 ? 2 : 0;
}

int avi_infoframe_content_type(const uint8_t* avi)
{
    // CN, PB5 bits 5-4, counts only with ITC set. For example, ITC 1 with CN 3 gives 19, GAME.
    return avi_infoframe_itc(avi) ? 16 + ((avi[4] >> 4) & 0x03) : 0;
}

void avi_infoframe_clear(uint8_t* avi)
{
    memset(avi, 0, AVI_INFOFRAME_SIZE);
}

void video_settings_set_avi_infoframe(uint8_t* video_settings, const uint8_t* avi)
{
    // Copies the five bytes to offset 18, so video_settings must hold at least 23 bytes.
    memcpy(video_settings + VIDEO_SETTINGS_AVI_OFFSET, avi, AVI_INFOFRAME_SIZE);
}

void video_info_set_avi_infoframe(uint8_t* video_info, const uint8_t* avi)
{
    // Same copy at offset 6 of a stream video information block.
    memcpy(video_info + VIDEO_INFO_AVI_OFFSET, avi, AVI_INFOFRAME_SIZE);
}

void avi_infoframe_from_video_settings(uint8_t* avi, const uint8_t* video_settings)
{
    memcpy(avi, video_settings + VIDEO_SETTINGS_AVI_OFFSET, AVI_INFOFRAME_SIZE);
}

// ---- Audio InfoFrame ----------------------------------------------------------------------------------

int audio_infoframe_channel_count(const uint8_t* aif)
{
    // CC, PB1 bits 2-0. It holds the channel count minus one; audio_channel_count_of_code turns it
    // back into a count.
    return aif[0] & 0x07;
}

void audio_infoframe_set_channel_count(uint8_t* aif, int code)
{
    // The code is not range-checked. The mask keeps its low three bits, so 9 is written as 1.
    avi_set_bits(&aif[0], 0x07, 0, code);
}

int audio_infoframe_sample_frequency(const uint8_t* aif)
{
    // SF, PB2 bits 4-2.
    return (aif[1] >> 2) & 0x07;
}

void audio_infoframe_set_sample_frequency(uint8_t* aif, int code)
{
    avi_set_bits(&aif[1], 0x1c, 2, code);
}

int audio_infoframe_channel_allocation(const uint8_t* aif)
{
    // CA fills all of PB4.
    return aif[3];
}

void audio_infoframe_set_channel_allocation(uint8_t* aif, int code)
{
    // The code is truncated to a byte.
    aif[3] = (uint8_t)code;
}

int audio_infoframe_level_shift(const uint8_t* aif)
{
    // LSV, PB5 bits 6-3.
    return (aif[4] >> 3) & 0x0f;
}

void audio_infoframe_set_level_shift(uint8_t* aif, int value)
{
    avi_set_bits(&aif[4], 0x78, 3, value);
}

int audio_infoframe_lfe_playback_level(const uint8_t* aif)
{
    // LFEPBL, PB5 bits 1-0.
    return aif[4] & 0x03;
}

void audio_infoframe_set_lfe_playback_level(uint8_t* aif, int code)
{
    avi_set_bits(&aif[4], 0x03, 0, code);
}

int audio_infoframe_downmix_inhibit(const uint8_t* aif)
{
    // DM_INH, PB5 bit 7.
    return (aif[4] >> 7) & 0x01;
}

void audio_infoframe_set_downmix_inhibit(uint8_t* aif, int flag)
{
    // Any nonzero flag writes 1.
    avi_set_bits(&aif[4], 0x80, 7, flag ? 1 : 0);
}

int audio_channel_count_code(int count)
{
    // No range check: 2 channels give code 1, and 0 channels give -1.
    return count - 1;
}

int audio_channel_count_of_code(int code)
{
    return code + 1;
}

int lfe_playback_level_db_of_code(int code)
{
    // Only code 2 means 10 dB; every other code gives 0. The inverse below maps only 10 back to 2.
    return code == 2 ? 10 : 0;
}

int lfe_playback_level_code_of_db(int db)
{
    return db == 10 ? 2 : 0;
}

uint8_t* audio_block_infoframe(uint8_t* audio_block)
{
    // An audio block holds the channel status from byte 0 and the InfoFrame from byte 6.
    return audio_block + AUDIO_BLOCK_INFOFRAME_OFFSET;
}

const uint8_t* audio_block_infoframe_view(const uint8_t* audio_block)
{
    return audio_block + AUDIO_BLOCK_INFOFRAME_OFFSET;
}

// ---- Channel status -----------------------------------------------------------------------------------

uint8_t* audio_block_channel_status(uint8_t* audio_block)
{
    return audio_block;
}

const uint8_t* audio_block_channel_status_view(const uint8_t* audio_block)
{
    return audio_block;
}

int channel_status_sampling_frequency(const uint8_t* status)
{
    // Sampling frequency code, the high nibble of status byte 3. sampling_frequency_hz_of_code
    // turns it into Hz.
    return (status[3] >> 4) & 0x0f;
}

void channel_status_set_sampling_frequency(uint8_t* status, int code)
{
    avi_set_bits(&status[3], 0xf0, 4, code);
}

int channel_status_word_length(const uint8_t* status)
{
    // Word length code, the high nibble of status byte 4. word_length_table turns it into bits.
    return (status[4] >> 4) & 0x0f;
}

void channel_status_set_word_length(uint8_t* status, int code)
{
    avi_set_bits(&status[4], 0xf0, 4, code);
}

int sampling_frequency_hz_of_code(int code, int default_hz)
{
    // Code 8 and codes with no row, such as 10, give default_hz; code 4 gives 48000.
    if (code == SAMPLING_FREQUENCY_NOT_INDICATED || !int_table_has_key(code, sampling_frequency_table))
    {
        return default_hz;
    }
    return int_table_lookup(code, sampling_frequency_table);
}

int sampling_frequency_code_of_hz(int hz)
{
    int code = int_table_key_of(hz, sampling_frequency_table);
    // A negative key means the frequency has no row. For example, 44100 gives 0, while 50000 gives
    // 8 (not indicated).
    return code >= 0 ? code : SAMPLING_FREQUENCY_NOT_INDICATED;
}
