// Audio and video format fields as the devices carry them: CEA-861 AVI and audio InfoFrame payloads,
// IEC 60958 channel status, and the tables that turn their codes into frequencies, bits and names.
#ifndef QUILLON_AV_INFOFRAME_H
#define QUILLON_AV_INFOFRAME_H

#include "enum_table.h"

#include <stdint.h>

#define AVI_INFOFRAME_SIZE 5
#define AUDIO_INFOFRAME_SIZE 5
// Where the AVI InfoFrame sits in a video settings block and in a stream video information block.
#define VIDEO_SETTINGS_AVI_OFFSET 18
#define VIDEO_INFO_AVI_OFFSET 6
// Where the audio InfoFrame sits in an audio block; the channel status starts the block.
#define AUDIO_BLOCK_INFOFRAME_OFFSET 6

#define COLORIMETRY_NO_DATA 0
#define COLORIMETRY_RGB 1
#define COLORIMETRY_BT601 2
#define COLORIMETRY_BT709 3
#define COLORIMETRY_XVYCC601 4
#define COLORIMETRY_XVYCC709 5
#define COLORIMETRY_SYCC601 6
#define COLORIMETRY_ADOBE_YCC601 7
#define COLORIMETRY_ADOBE_RGB 8
#define COLORIMETRY_BT2020_YCC_CONST 9
#define COLORIMETRY_BT2020_YCC 10
#define COLORIMETRY_BT2020_RGB 11

#define SAMPLING_FREQUENCY_NOT_INDICATED 8

extern const enum_entry picture_aspect_names[];
extern const enum_entry content_type_names[];
extern const enum_entry scan_information_names[];
extern const enum_entry quantization_range_names[];
extern const enum_entry colorimetry_names[];
extern const enum_entry sampling_frequency_names[];
extern const enum_entry audio_encoding_names[];
extern const enum_entry channel_allocation_names[];
// {allocation code, channel count} of the 50 channel allocations, ended by a negative code.
extern const int_pair channel_allocation_count_table[];
int audio_channel_allocation_is_valid(int code);
// The channel count of an allocation code; 0 when the code is not in the table.
int audio_channel_allocation_count(int code);
// {code, Hz} and {code, bits}, ended by a negative code.
extern const int_pair sampling_frequency_table[];
extern const int_pair word_length_table[];

// AVI InfoFrame (PB1-PB5 as bytes 0-4).
int avi_infoframe_colorimetry(const uint8_t* avi);
void avi_infoframe_set_colorimetry(uint8_t* avi, int color_format, int colorimetry);
int avi_infoframe_has_active_format(const uint8_t* avi);
int avi_infoframe_scan_information(const uint8_t* avi);
int avi_infoframe_picture_aspect(const uint8_t* avi);
void avi_infoframe_set_picture_aspect(uint8_t* avi, int aspect);
int avi_infoframe_active_format(const uint8_t* avi);
int avi_infoframe_itc(const uint8_t* avi);
int avi_infoframe_rgb_range(const uint8_t* avi);
void avi_infoframe_set_rgb_range(uint8_t* avi, int range);
int avi_infoframe_vic(const uint8_t* avi);
void avi_infoframe_set_vic(uint8_t* avi, int vic);
int avi_infoframe_ycc_range(const uint8_t* avi);
int avi_infoframe_content_type(const uint8_t* avi);
void avi_infoframe_clear(uint8_t* avi);
void video_settings_set_avi_infoframe(uint8_t* video_settings, const uint8_t* avi);
void video_info_set_avi_infoframe(uint8_t* video_info, const uint8_t* avi);
void avi_infoframe_from_video_settings(uint8_t* avi, const uint8_t* video_settings);

// Audio InfoFrame (PB1-PB5 as bytes 0-4).
int audio_infoframe_channel_count(const uint8_t* aif); // the code: count - 1
void audio_infoframe_set_channel_count(uint8_t* aif, int code);
int audio_infoframe_sample_frequency(const uint8_t* aif);
void audio_infoframe_set_sample_frequency(uint8_t* aif, int code);
int audio_infoframe_channel_allocation(const uint8_t* aif);
void audio_infoframe_set_channel_allocation(uint8_t* aif, int code);
int audio_infoframe_level_shift(const uint8_t* aif);
void audio_infoframe_set_level_shift(uint8_t* aif, int value);
int audio_infoframe_lfe_playback_level(const uint8_t* aif);
void audio_infoframe_set_lfe_playback_level(uint8_t* aif, int code);
int audio_infoframe_downmix_inhibit(const uint8_t* aif);
void audio_infoframe_set_downmix_inhibit(uint8_t* aif, int flag);
int audio_channel_count_code(int count);
int audio_channel_count_of_code(int code);
int lfe_playback_level_db_of_code(int code);
int lfe_playback_level_code_of_db(int db);
uint8_t* audio_block_infoframe(uint8_t* audio_block);
const uint8_t* audio_block_infoframe_view(const uint8_t* audio_block);

// IEC 60958 channel status.
uint8_t* audio_block_channel_status(uint8_t* audio_block);
const uint8_t* audio_block_channel_status_view(const uint8_t* audio_block);
int channel_status_sampling_frequency(const uint8_t* status);
void channel_status_set_sampling_frequency(uint8_t* status, int code);
int channel_status_word_length(const uint8_t* status);
void channel_status_set_word_length(uint8_t* status, int code);
// Hz of a known code other than 8, else the default.
int sampling_frequency_hz_of_code(int code, int default_hz);
// The code of a frequency in the table, else 8 (not indicated).
int sampling_frequency_code_of_hz(int hz);

#endif
