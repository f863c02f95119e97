// Receiver settings edit of joins, leaves and video modes: one write copy of the receiver's settings
// changed in a fixed order (video mode, video join, video leave, derived fields, audio) and sent.
#include "av_requests.h"

#include "av_infoframe.h"
#include "log.h"
#include "multicast.h"
#include "settings_write.h"
#include "util.h"

#include <string.h>

// Copies the element's first 4 bytes in stored byte order, so two elements compare equal exactly
// when their address bytes match. A NULL element gives 0.
static uint32_t address_of(const uint8_t* element)
{
    uint32_t address = 0;
    if (element != NULL)
    {
        memcpy(&address, element, 4);
    }
    return address;
}

// Gives the subscription kind of an audio stream type, or 0 for any other type.
static int subscription_kind(int type)
{
    switch (type)
    {
    case STREAM_TYPE_AUDIO:
        return AUDIO_KIND_AUDIO_SUBSCRIPTION;
    case STREAM_TYPE_I2S_AUDIO:
        return AUDIO_KIND_I2S_SUBSCRIPTION;
    case STREAM_TYPE_HDMI_AUDIO:
        return AUDIO_KIND_HDMI_SUBSCRIPTION;
    case STREAM_TYPE_MULTI_AUDIO:
        return AUDIO_KIND_MULTI_SUBSCRIPTION;
    default:
        return 0;
    }
}

// Group code written into the low 3 bits of byte 10 of a multi-audio element: I2S gives 1, HDMI
// gives 2 and any other type gives 0.
static int audio_group(int type)
{
    return type == STREAM_TYPE_I2S_AUDIO ? 1 : type == STREAM_TYPE_HDMI_AUDIO ? 2 : 0;
}

// Clears the address and byte 9, the byte that audio_set sets to 3. A NULL element is ignored.
static void audio_clear(uint8_t* element)
{
    if (element != NULL)
    {
        memset(element, 0, 4);
        element[9] = 0;
    }
}

static void audio_set(uint8_t* element, uint32_t address)
{
    memcpy(element, &address, 4);
    element[9] = 3;
}

void hdmi_audio_subscription_clear(settings_view* copy, int index)
{
    audio_clear(av_audio_element(copy, AUDIO_KIND_HDMI_SUBSCRIPTION, index));
}

// Subscribes one element to address and then removes duplicates. Every other element of the type's
// own kind holding the same address is cleared, and so is every block-form multi-audio element of
// the same group holding it. A zero address changes nothing.
void apply_join_audio_ip(settings_view* copy, int type, int index, uint32_t address, int multi_audio)
{
    if (address == 0)
    {
        return;
    }
    if (type != STREAM_TYPE_AUDIO && type != STREAM_TYPE_I2S_AUDIO && type != STREAM_TYPE_HDMI_AUDIO)
    {
        log_error("Invalid audio type in %s() (internal error)", "apply_join_audio_ip");
        return;
    }
    int kind = subscription_kind(type);
    int group = audio_group(type);
    uint8_t* written = NULL;
    // With multi_audio, only the multi-audio element at index is written, tagged with the group.
    // The type's own element is not written, but a copy of the same address in it is still cleared
    // below.
    if (multi_audio)
    {
        uint8_t* multi = av_audio_element(copy, AUDIO_KIND_MULTI_SUBSCRIPTION, index);
        if (multi != NULL)
        {
            audio_set(multi, address);
            multi[10] = (uint8_t)((multi[10] & ~0x07) | group);
            written = multi;
        }
    }
    else
    {
        uint8_t* own = av_audio_element(copy, kind, index);
        if (own != NULL)
        {
            audio_set(own, address);
            written = own;
        }
    }
    // The element just written is skipped here and in the next loop, so only its duplicates are
    // cleared.
    int count = settings_view_audio_kind_count(copy, kind);
    for (int i = 0; i < count; i++)
    {
        uint8_t* e = settings_view_audio(copy, kind, i).element;
        if (e != NULL && e != written && address_of(e) == address)
        {
            audio_clear(e);
        }
    }
    count = settings_view_audio_kind_count(copy, AUDIO_KIND_MULTI_SUBSCRIPTION);
    for (int i = 0; i < count; i++)
    {
        audio_view multi = settings_view_audio(copy, AUDIO_KIND_MULTI_SUBSCRIPTION, i);
        uint8_t* e = multi.element;
        // The group check is made only on block-form multi-audio elements; elements of any other
        // form are never cleared here.
        if (e != NULL && e != written && multi.form == AUDIO_FORM_BLOCK && (e[10] & 0x07) == group &&
            address_of(e) == address)
        {
            audio_clear(e);
        }
    }
}

// The local-loop byte of the status block, or NULL.
static uint8_t* loop_byte(const settings_view* copy)
{
    // Byte 11 is used only when the copy reports status_above_10 and the status block is longer
    // than 11 bytes. Otherwise the local-loop edits do nothing.
    uint8_t* status = settings_view_block(copy, BLOCK_STATUS);
    return status != NULL && copy->status_above_10 && copy->blocks[BLOCK_STATUS].size > 11 ? status + 11
                                                                                           : NULL;
}

// Clears the bits in clear, then sets the bits in set, so a call can replace bits within a group.
static void loop_bits(const settings_view* copy, uint8_t clear, uint8_t set)
{
    uint8_t* loop = loop_byte(copy);
    if (loop != NULL)
    {
        *loop = (uint8_t)((*loop & ~clear) | set);
    }
}

static void subscription_zero(settings_view* copy, int index)
{
    uint8_t* sub = settings_view_video_subscription(copy, index);
    if (sub != NULL)
    {
        memset(sub, 0, STREAM_ELEMENT_SIZE);
    }
}

// A join is a local loop when its source is the receiver itself, found by comparing the two device
// ids. A join with no source is never a loop.
static int is_local_loop(const join_args* a, const device_info* info)
{
    return a->source != NULL && memcmp(device_info_device_id(&a->source->info), device_info_device_id(info),
                                       DEVICE_INFO_ID_SIZE) == 0;
}

static int is_wall(int mode)
{
    return mode == DISPLAY_MODE_WALL || mode == DISPLAY_MODE_WALL_FS;
}

// Applies the video-mode arguments to the copy. A genlock display mode stops right after the mode
// is stored. Otherwise it edits the subscription offsets, the output frame rate, the range status
// bit, the timing and its AVI InfoFrame, and then the window or the output size.
static void edit_video_mode(settings_view* copy, const device_info* wi, const video_mode_args* m, int index,
                            uint8_t* out, uint8_t* timing)
{
    int mode = m->display_mode_given ? m->display_mode : settings_view_display_mode(copy);
    settings_view_set_display_mode(copy, mode);
    if (mode == DISPLAY_MODE_GENLOCK)
    {
        return;
    }
    // Multiview edits the subscription at the given index; every other mode edits subscription 0.
    uint8_t* sub = settings_view_video_subscription(copy, mode == DISPLAY_MODE_MULTIVIEW ? index : 0);
    if (sub != NULL)
    {
        if (m->h_offset_given)
        {
            put_le16(sub + 8, (uint16_t)m->h_offset);
        }
        if (m->v_offset_given)
        {
            put_le16(sub + 10, (uint16_t)m->v_offset);
        }
        // When neither offset is given, both are reset to 0 rather than kept.
        if (!m->h_offset_given && !m->v_offset_given)
        {
            put_le16(sub + 8, 0);
            put_le16(sub + 10, 0);
        }
    }
    if (m->fps_given && out != NULL)
    {
        // frame_rate is in millionths of a frame per second and is stored rounded to whole frames.
        // For example, 59940000 becomes 60.
        out[1] = (uint8_t)divide_rounded(m->frame_rate, 1000000);
    }
    int signals_ranges = device_info_supports_range_signalling(wi);
    // Status bit 0x0800 is set only for an explicit range that differs from the mode's default RGB
    // range. Auto, or the default range, clears it. Devices without range signalling or without a
    // status block are left unchanged.
    if (m->quantization_given && signals_ranges && settings_view_has_status(copy))
    {
        if (m->color_range != COLOR_RANGE_AUTO && m->color_range != video_mode_default_rgb_range(m))
        {
            settings_view_set_status(copy, 0x0800);
        }
        else
        {
            settings_view_clear_status(copy, 0x0800);
        }
    }
    if (timing != NULL)
    {
        if (m->total_given)
        {
            put_le16(timing + 4, (uint16_t)m->h_total);
            put_le16(timing + 6, (uint16_t)m->v_total);
        }
        if (m->fps_given)
        {
            put_le32(timing, (uint32_t)video_pixel_clock(m->h_total, m->v_total, (uint32_t)m->frame_rate));
        }
        if (m->pulse_given)
        {
            put_le16(timing + 8, (uint16_t)m->h_pulse);
            put_le16(timing + 10, (uint16_t)m->v_pulse);
            put_le16(timing + 12, (uint16_t)m->h_front_porch);
            put_le16(timing + 14, (uint16_t)m->v_front_porch);
        }
        // Bits 0 and 1 of the flags word hold the sync polarities; bit 2 is set only while an HDMI
        // VIC is given and is cleared otherwise.
        uint16_t flags = le16(timing + 16);
        if (m->polarity_given)
        {
            flags = (uint16_t)((flags & ~0x03) | (m->h_sync_inverted ? 0x02 : 0) |
                               (m->v_sync_inverted ? 0x01 : 0));
        }
        if (m->hdmi_vic_given)
        {
            timing[23] = (uint8_t)m->hdmi_vic;
            flags |= 0x04;
        }
        else
        {
            flags = (uint16_t)(flags & ~0x04);
        }
        put_le16(timing + 16, flags);
        uint8_t* avi = timing + 18;
        // The five AVI InfoFrame bytes at offset 18 are zeroed on every edit, so only the fields
        // given in this call remain.
        memset(avi, 0, 5);
        if (m->vic_given)
        {
            avi_infoframe_set_vic(avi, (int)m->vic);
        }
        if (m->quantization_given)
        {
            // Standard quantization gives 0. Otherwise an explicit range is used when the device
            // signals ranges and the range is not auto; in every other case the mode's default RGB
            // range is used.
            int range = m->standard_quantization ? 0
                        : signals_ranges && m->color_range != COLOR_RANGE_AUTO
                            ? m->color_range
                            : video_mode_default_rgb_range(m);
            avi_infoframe_set_rgb_range(avi, range);
        }
        if (m->aspect_given)
        {
            avi_infoframe_set_picture_aspect(avi, m->aspect);
        }
    }
    // In wall and multiview modes the keep size goes into the frame buffer window when that block
    // has at least 12 bytes. Otherwise it goes into the output size, and size_step 0 keeps the
    // plain size from overwriting it.
    int size_step = 1;
    if (mode == DISPLAY_MODE_WALL || mode == DISPLAY_MODE_WALL_FS || mode == DISPLAY_MODE_MULTIVIEW)
    {
        uint8_t* window = settings_view_block(copy, BLOCK_FRAME_BUFFER_WINDOW);
        if (window != NULL && copy->blocks[BLOCK_FRAME_BUFFER_WINDOW].size >= 12)
        {
            if (m->keep_given)
            {
                put_le16(window, (uint16_t)m->keep_width);
                put_le16(window + 2, (uint16_t)m->keep_height);
            }
            if (m->viewport_given)
            {
                put_le16(window + 4, (uint16_t)m->viewport_x);
                put_le16(window + 6, (uint16_t)m->viewport_y);
                put_le16(window + 8, (uint16_t)m->viewport_width);
                put_le16(window + 10, (uint16_t)m->viewport_height);
            }
        }
        else if (m->keep_given)
        {
            if (out != NULL)
            {
                put_le16(out + 2, (uint16_t)m->keep_width);
                put_le16(out + 4, (uint16_t)m->keep_height);
            }
            size_step = 0;
        }
    }
    if (size_step && m->size_given && out != NULL)
    {
        put_le16(out + 2, (uint16_t)m->width);
        put_le16(out + 4, (uint16_t)m->height);
    }
}

// For a loop, subscription 0 gets a zero address with byte 14 set to 3, and loop bits 0x01 (plus
// 0x10 when the source is video stream 1). Otherwise a nonzero source address goes into the
// indexed subscription, and every other subscription holding it is zeroed. With a zero address and
// no loop, nothing is subscribed.
static void edit_video_join(settings_view* copy, const device_info* wi, const join_args* a, int mode,
                            int loop)
{
    int index = a->video_index < 0 ? 0 : a->video_index;
    uint8_t* sub = settings_view_video_subscription(copy, index);
    const uint8_t* source = a->source_video_stream;
    int fill = 0;
    if (loop)
    {
        uint8_t* sub0 = settings_view_video_subscription(copy, 0);
        if (sub0 != NULL)
        {
            memset(sub0, 0, 4);
            sub0[14] = 3;
        }
        loop_bits(copy, 0x11, (uint8_t)(0x01 | (a->source_video_index == 1 ? 0x10 : 0)));
        sub = sub0;
        index = 0;
        fill = 1;
    }
    else if (address_of(source) != 0)
    {
        uint32_t address = address_of(source);
        if (sub != NULL)
        {
            memcpy(sub, &address, 4);
            sub[14] = 3;
        }
        int count = device_info_video_subscription_count(wi);
        for (int i = 0; i < count; i++)
        {
            uint8_t* other = settings_view_video_subscription(copy, i);
            if (other != NULL && other != sub && address_of(other) == address)
            {
                memset(other, 0, STREAM_ELEMENT_SIZE);
            }
        }
        if (index == 0)
        {
            loop_bits(copy, 0x11, 0);
        }
        fill = 1;
    }
    // The stream format bytes are copied only when the source's byte 14 is nonzero. The join
    // parameters are copied only for index 0, and only when that block has at least 12 bytes.
    if (fill && source[14] != 0 && sub != NULL)
    {
        memcpy(sub + 4, source + 4, 4);
        sub[12] = source[12];
        sub[13] = source[13];
        sub[15] = source[15];
        uint8_t* parameters = settings_view_block(copy, BLOCK_JOIN_PARAMETERS);
        if (index == 0 && parameters != NULL &&
            copy->blocks[BLOCK_JOIN_PARAMETERS].size >= JOIN_PARAMETERS_SIZE)
        {
            memcpy(parameters, a->source_join_parameters, JOIN_PARAMETERS_SIZE);
        }
    }
    // HDMI audio follows the video only for an index-0 join outside multiview, without split HDMI
    // audio, on a device with HDMI audio subscriptions.
    if (a->split_hdmi_audio || mode == DISPLAY_MODE_MULTIVIEW || index != 0 ||
        device_info_hdmi_audio_subscription_count(wi) <= 0)
    {
        return;
    }
    if (loop)
    {
        hdmi_audio_subscription_clear(copy, 0);
        if (device_info_has_local_loop(wi))
        {
            loop_bits(copy, 0, 0x02);
        }
        return;
    }
    uint32_t address = a->source_has_hdmi_audio ? address_of(a->source_hdmi_audio_stream) : 0;
    // A source without HDMI audio gives address 0. That address, or any address the receiver does
    // not support, clears the HDMI audio subscription.
    if (!multicast_address_supported(address, wi, NULL))
    {
        hdmi_audio_subscription_clear(copy, 0);
    }
    else if (a->source_hdmi_audio_stream[9] != 0)
    {
        apply_join_audio_ip(copy, STREAM_TYPE_HDMI_AUDIO, 0, address, 0);
    }
    // Loop bit 0x02 is cleared on every non-loop path, even when byte 9 of the source's HDMI audio
    // element is 0 and nothing was subscribed.
    loop_bits(copy, 0x02, 0);
}

// The join runs before the leave, so when both operations are given, the leave can clear what the
// join has just written.
static void edit_audio(settings_view* copy, const device_info* wi, const join_args* a, int loop)
{
    if (a->operations & JOIN_AUDIO)
    {
        int type = a->audio_type;
        int index = a->audio_index < 0 ? 0 : a->audio_index;
        uint8_t mask = (uint8_t)settings_view_local_loop_mask(type);
        if (loop)
        {
            audio_clear(av_audio_element(copy, subscription_kind(type), index));
            if (index == 0 && device_info_has_local_loop(wi))
            {
                loop_bits(copy, 0, mask);
            }
        }
        else if (a->source_audio_stream[9] != 0)
        {
            apply_join_audio_ip(copy, type, index, address_of(a->source_audio_stream), a->multi_audio);
            if (index == 0)
            {
                loop_bits(copy, mask, 0);
            }
        }
    }
    if (a->operations & JOIN_LEAVE_AUDIO)
    {
        // An audio_type of -1 leaves all four types, and an audio_index of -1 clears every index
        // of each type.
        static const int all_types[4] = {STREAM_TYPE_AUDIO, STREAM_TYPE_HDMI_AUDIO, STREAM_TYPE_I2S_AUDIO,
                                         STREAM_TYPE_MULTI_AUDIO};
        for (int t = 0; t < 4; t++)
        {
            int type = all_types[t];
            if (a->audio_type != -1 && a->audio_type != type)
            {
                continue;
            }
            int kind = subscription_kind(type);
            int count = settings_view_audio_kind_count(copy, kind);
            for (int i = 0; i < count; i++)
            {
                if (a->audio_index == -1 || a->audio_index == i)
                {
                    audio_clear(av_audio_element(copy, kind, i));
                }
            }
            // Multi-audio has no local-loop mask, so its loop bits are never touched.
            if (type != STREAM_TYPE_MULTI_AUDIO && (a->audio_index == -1 || a->audio_index == 0))
            {
                loop_bits(copy, (uint8_t)settings_view_local_loop_mask(type), 0);
            }
        }
    }
}

void av_rx_edit(settings_view* copy, const device_info* info, const join_args* a, const video_mode_args* m)
{
    // The copy seen through the receiver's information, so that its accessors find the copy's elements.
    device_info wi;
    memcpy(&wi, info, sizeof wi);
    wi.settings = *copy;
    // Because wi's settings are the copy, out and timing point into the copy's own elements, and
    // the writes through them change the copy.
    uint8_t* out = (uint8_t*)device_info_hdmi_output_video(&wi);
    uint8_t* timing = (uint8_t*)device_info_hdmi_output_timing(&wi);
    uint8_t* sub0 = settings_view_video_subscription(copy, 0);
    // The output and subscription-0 values before the edit are kept for the comparisons below: the
    // overlay check and the NT fastswitch frame-rate refresh.
    uint16_t out_w = out != NULL ? le16(out + 2) : 0;
    uint16_t out_h = out != NULL ? le16(out + 4) : 0;
    uint16_t sub_w = sub0 != NULL ? le16(sub0 + 4) : 0;
    uint16_t sub_h = sub0 != NULL ? le16(sub0 + 6) : 0;
    uint8_t sub_interlace = sub0 != NULL ? (sub0[15] & 0x04) : 0;
    // A loop is only possible for video or audio joins; a leave or a video-mode edit is never
    // treated as a loop.
    int loop = (a->operations & (JOIN_VIDEO | JOIN_AUDIO)) && is_local_loop(a, info);
    uint8_t* window = settings_view_block(copy, BLOCK_FRAME_BUFFER_WINDOW);
    // The window block must have at least 16 bytes, because the frame buffer start is written at
    // offset 12.
    if (window != NULL && copy->blocks[BLOCK_FRAME_BUFFER_WINDOW].size < 16)
    {
        window = NULL;
    }

    if (device_info_is_receiver(info))
    {
        if (a->operations & JOIN_VIDEO_MODE_WORK)
        {
            edit_video_mode(copy, &wi, m, a->video_index, out, timing);
        }
        // The display mode is read again after the video-mode edit, because that edit may have
        // changed it.
        int mode = settings_view_display_mode(copy);
        if (a->operations & JOIN_VIDEO)
        {
            edit_video_join(copy, &wi, a, mode, loop);
        }
        if (a->operations & JOIN_LEAVE_VIDEO)
        {
            int count = device_info_video_subscription_count(&wi);
            for (int i = 0; i < count; i++)
            {
                if (a->video_index == -1 || a->video_index == i)
                {
                    subscription_zero(copy, i);
                }
            }
            if (a->video_index == -1 || a->video_index == 0)
            {
                loop_bits(copy, 0x11, 0);
            }
        }
        if (window != NULL)
        {
            // The delay start stays 0 unless the device supports frame buffer delay, the mode is a
            // wall mode and subscription 0 has a nonzero size. For example, output 1920x1080,
            // timing 2200x1125, subscription 3840x2160 and offsets 1920,0 give 960 + 2200*45 + 0 =
            // 99960.
            uint32_t start = 0;
            if (device_info_supports_frame_buffer_delay(info) && out != NULL && timing != NULL &&
                is_wall(mode) && sub0 != NULL && le16(sub0 + 4) != 0 && le16(sub0 + 6) != 0)
            {
                uint32_t ow = le16(out + 2), oh = le16(out + 4);
                uint32_t tw = le16(timing + 4), th = le16(timing + 6);
                uint32_t sw = le16(sub0 + 4), sh = le16(sub0 + 6);
                uint32_t ho = le16(sub0 + 8), vo = le16(sub0 + 10);
                // The last term is computed in 64 bits, because timing width times vertical offset
                // times output height can overflow 32 bits.
                start = ow * ho / sw + tw * (th - oh) + (uint32_t)((uint64_t)tw * vo * oh / sh);
            }
            put_le32(window + 12, start);
        }
        // On NT engines, the stretch and crop fastswitch modes become plain fastswitch. Fastswitch
        // copies the subscription size into the output, and copies the frame-rate byte only when
        // no video-mode work was asked and the size or interlace changed. Multiview uses a
        // 3840x2160 output with four 1920x1080 quadrant offsets.
        if (device_info_is_nt_engine(info))
        {
            if (mode == DISPLAY_MODE_FASTSWITCH_STRETCH || mode == DISPLAY_MODE_FASTSWITCH_CROP)
            {
                settings_view_set_display_mode(copy, DISPLAY_MODE_FASTSWITCH);
                mode = settings_view_display_mode(copy);
            }
            if (mode == DISPLAY_MODE_FASTSWITCH && out != NULL && sub0 != NULL)
            {
                memcpy(out + 2, sub0 + 4, 4);
                if (!(a->operations & JOIN_VIDEO_MODE_WORK) &&
                    (le16(sub0 + 4) != sub_w || le16(sub0 + 6) != sub_h ||
                     (sub0[15] & 0x04) != sub_interlace))
                {
                    out[1] = sub0[12];
                }
            }
            else if (mode == DISPLAY_MODE_MULTIVIEW)
            {
                if (out != NULL)
                {
                    put_le16(out + 2, 3840);
                    put_le16(out + 4, 2160);
                }
                for (int i = 0; i < 4; i++)
                {
                    uint8_t* sub = settings_view_video_subscription(copy, i);
                    if (sub != NULL)
                    {
                        put_le16(sub + 8, (uint16_t)(i & 1 ? 1920 : 0));
                        put_le16(sub + 10, (uint16_t)(i & 2 ? 1080 : 0));
                    }
                }
            }
        }
        if (mode == DISPLAY_MODE_MULTIVIEW)
        {
            loop_bits(copy, 0x11, 0);
        }
        // Without a usable window block (missing, or under 16 bytes), the wall mode becomes
        // WALL_FS.
        if (window == NULL && mode == DISPLAY_MODE_WALL)
        {
            settings_view_set_display_mode(copy, DISPLAY_MODE_WALL_FS);
            mode = settings_view_display_mode(copy);
        }
        // Interlace bit 0x04 of the output follows subscription 0 in fastswitch and is cleared in
        // every other mode except genlock, which keeps it.
        if (out != NULL)
        {
            if (mode == DISPLAY_MODE_FASTSWITCH)
            {
                out[0] = (uint8_t)((out[0] & ~0x04) | (sub0 != NULL ? (sub0[15] & 0x04) : 0));
            }
            else if (mode != DISPLAY_MODE_GENLOCK)
            {
                out[0] = (uint8_t)(out[0] & ~0x04);
            }
        }
        // Subscriptions 1 and up are zeroed unless the mode is multiview on a device that supports
        // the multiview display mode.
        if (!(mode == DISPLAY_MODE_MULTIVIEW && device_info_supports_multiview_display_mode(info)))
        {
            int count = device_info_video_subscription_count(&wi);
            for (int i = 1; i < count; i++)
            {
                subscription_zero(copy, i);
            }
        }
        // The bitmap overlay is disabled for genlock, or when the output size now differs from the
        // size before the edit.
        if (device_info_has_bitmap_overlay(info) &&
            (mode == DISPLAY_MODE_GENLOCK ||
             (out != NULL && (le16(out + 2) != out_w || le16(out + 4) != out_h))))
        {
            overlay_disable_in_settings(copy);
        }
    }
    // The audio edit and the channel display run for every device, not only for receivers.
    edit_audio(copy, &wi, a, loop);
    settings_write_channel_display(copy, info);
}

static void rx_edit(device_request* dr, settings_view* copy)
{
    // dr must have been created as an av_rx_device_request, and its parent's argument must be a
    // join_args.
    const av_rx_device_request* rxr = (const av_rx_device_request*)dr;
    av_rx_edit(copy, &dr->device->info, (const join_args*)dr->parent->argument, &rxr->video_mode);
}

void av_rx_edit_settings(device_request* dr)
{
    // settings_write_send supplies the fresh write copy that rx_edit changes; it is then sent as
    // described for this function in av_requests.h.
    settings_write_send(dr, rx_edit);
}
