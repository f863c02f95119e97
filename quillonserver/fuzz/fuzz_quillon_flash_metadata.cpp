// Fuzz target over the flash-section metadata of firmware archives: the input is parsed as JSON, then
// validated, matched for several device identities, totalled and every section decoded.
#include "config.h"
#include "firmware.h"
#include "json_parse.h"
#include "log.h"

#include <stdint.h>
#include <stdlib.h>

namespace
{
struct bytes_source
{
    json_source source;
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int bytes_next(json_source* source)
{
    bytes_source* b = reinterpret_cast<bytes_source*>(source);
    return b->pos < b->size ? b->data[b->pos++] : -1;
}

int bytes_close(json_source*)
{
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    bytes_source b;
    json_source_init(&b.source, bytes_next, bytes_close);
    b.data = data;
    b.size = size;
    b.pos = 0;
    json_value* root = json_parse(&b.source);
    if (root == NULL)
    {
        return 0;
    }
    flash_sections_validate(root);
    static const uint32_t identities[][4] = {{5, 6, 12, 3}, {0, 6, 12, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (const auto& id : identities)
    {
        json_value* sections = product_flash_map_find(root, "0a1b2c3d4e5f", id[0], id[1], id[2], id[3]);
        flash_sections_total(sections, 0);
        flash_sections_total(sections, 1);
        for (json_node* s = json_type(sections) == JSON_OBJECT ? sections->a.first : NULL; s != NULL;
             s = s->next)
        {
            flash_section section;
            flash_section_decode(s->value, &section);
        }
    }
    json_unref(root);
    return 0;
}
