// The "about" request, answered from the about data the server already holds, and the device memory
// test request (a test packet resent until the device answers).
#include "device_json.h"
#include "device_operations.h"
#include "request.h"
#include "util.h"

// json_new_enum looks the pass flag from test_entry up in this table: 0 gives FAIL and 1 gives
// PASS. The {0, ""} entry ends the table.
static const enum_entry test_result_names[] = {{0, "FAIL"}, {1, "PASS"}, {0, ""}};

// Builds one result object per device from the request's snapshot. If the id object cannot be made
// or added to the array, that device is left out of the answer.
static void about_entry(device_request* dr, json_value* array)
{
    const device_info* info = &dr->snapshot;
    json_value* entry = json_device_id_object(info);
    if (entry == NULL || !json_put(array, NULL, entry))
    {
        return;
    }
    const uint8_t* about = info->about;
    // The word at offset 12 holds three fields: the low 30 bits are the FPGA revision, bit 31 is
    // the modified flag and bit 30 is the mixed-revision flag.
    uint32_t fpga_word = le32(about + 12);
    // The one buffer serves all three about-text reads. Each result is handed to json_new_string
    // before the next read fills the buffer again.
    char text[41];
    json_put(entry, "vendor_id", json_new_unsigned(device_info_vendor_id(info)));
    json_put(entry, "product_id", json_new_unsigned(device_info_product_id(info)));
    json_put(entry, "fpga_id", json_new_unsigned(device_info_fpga_id(info)));
    json_put(entry, "board_id", json_new_unsigned(device_info_board_id(info)));
    json_put(entry, "fpga_revision", json_new_unsigned(fpga_word & 0x3fffffffu));
    json_put(entry, "fpga_branch", json_new_string(device_info_about_text(info, 128, text)));
    json_put(entry, "fpga_build", json_new_unsigned(le32(about + 8)));
    json_put(entry, "fpga_modified", json_bool((fpga_word & 0x80000000u) != 0));
    json_put(entry, "fpga_mixed_revision", json_bool((fpga_word & 0x40000000u) != 0));
    json_put(entry, "cpu_revision", json_new_unsigned(le32(about + 4)));
    json_put(entry, "cpu_branch", json_new_string(device_info_about_text(info, 168, text)));
    json_put(entry, "cpu_build", json_new_unsigned(le32(about + 0)));
    json_put(entry, "firmware_comment", json_new_string(device_info_about_text(info, 208, text)));
}

// No packet is built or sent: start_hook is request_hook_complete, and about_entry reads only the
// about data in each device's snapshot.
json_value* debug_about(connection* conn, const device_target* target)
{
    device_operation_record(target, "debug_about");
    request* r = request_create(conn, about_entry, "about");
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->start_hook = request_hook_complete;
    return request_submit_and_release(r, target);
}

// A device whose information lacks device-test support ends with DEVICE_ERROR_DEVICE_TYPE as soon
// as it is queued. Other devices go on to be sent the test packet.
static void test_enqueue(device_request* dr)
{
    if (!device_info_supports_device_test(&dr->snapshot))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

// Answers shorter than the test packet's minimum never reach this hook.
static int test_packet(device_request* dr, int type, packet* p)
{
    // Accepts only the first PACKET_TEST reply whose word at offset 26 is 1. It returns 0 for
    // every other packet, and also once a reply is kept, so later answers are not taken.
    if (type != PACKET_TEST || device_request_reply(dr) != NULL || le32(p->data + 26) != 1)
    {
        return 0;
    }
    // The reply is kept so that test_entry can read the result word from it.
    request_keep_packet(dr, p);
    request_complete_success(dr);
    return 1;
}

static void test_entry(device_request* dr, json_value* array)
{
    json_value* entry = json_device_id_object(&dr->snapshot);
    if (entry == NULL || !json_put(array, NULL, entry))
    {
        return;
    }
    const packet* reply = device_request_reply(dr);
    // PASS needs a kept reply of at least 34 bytes whose word at offset 30 is nonzero. A device
    // with no kept reply, or with a shorter one, reports FAIL.
    int pass = reply != NULL && reply->length >= 34 && le32(reply->data + 30) != 0;
    json_put(entry, "memory", json_new_enum(pass, test_result_names));
}

json_value* device_test(connection* conn, const device_target* target)
{
    device_operation_record(target, "device_test");
    packet* p = Create_Ethernet_packet_test(1, 0);
    if (p == NULL)
    {
        return response_out_of_memory();
    }
    request* r = request_create_with_packet(conn, test_entry, "device_test", p);
    // This function's reference to the test packet is dropped as soon as request creation has been
    // tried, whether or not the request was created.
    packet_unref(p);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->enqueue_hook = test_enqueue;
    r->packet_hook = test_packet;
    return request_submit_and_release(r, target);
}
