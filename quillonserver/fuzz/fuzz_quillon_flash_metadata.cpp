// Fuzz target over the flash-section metadata of firmware archives: the input is parsed as JSON, then
// validated, matched for several device identities, totalled and every section decoded.
#include "config.h"
#include "firmware.h"
#include "fuzz_support.h"
#include "log.h"

#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    fuzz_bytes b;
    json_value* root = json_parse(fuzz_bytes_init(&b, data, size));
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
