// Runtime objects and containers: reference counts, static objects, list and map orders, iterator
// removal, the named List and the text buffer.
#include "int_hash.h"
#include "int_map.h"
#include "list.h"
#include "name_map.h"
#include "obj.h"
#include "obj_list.h"
#include "packet.h"
#include "strbuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A counted test object that records how often its destroy step ran.
struct probe
{
    obj_header header;
    int id;
    int* destroyed;
};

void probe_destroy(void* obj)
{
    probe* p = (probe*)obj;
    if (p->destroyed != nullptr)
    {
        (*p->destroyed)++;
    }
}

const obj_class probe_class = {sizeof(probe), probe_destroy};
const obj_class bare_class = {sizeof(probe), nullptr};

probe* probe_new(int id, int* destroyed = nullptr)
{
    probe* p = (probe*)obj_create(&probe_class);
    p->id = id;
    p->destroyed = destroyed;
    return p;
}

uint32_t probe_key(const void* item)
{
    return (uint32_t)((const probe*)item)->id;
}

int probe_compare(const void* a, const void* b)
{
    return ((const probe*)a)->id - ((const probe*)b)->id;
}

std::vector<int> ids(obj_list* list)
{
    std::vector<int> out;
    obj_list_iter iter;
    for (void* item = obj_list_iter_begin(list, &iter); item != nullptr; item = obj_list_iter_next(&iter))
    {
        out.push_back(((probe*)item)->id);
    }
    return out;
}
} // namespace

// A new object starts with a count of 1, and obj_ref returns the same pointer after raising it to
// 2. The destroy step runs only when the second obj_unref takes the count to 0. Both calls accept
// null: obj_unref does nothing and obj_ref returns null.
TEST(Objects, CountedObjectIsDestroyedAndFreedAtLastRelease)
{
    int destroyed = 0;
    probe* p = probe_new(1, &destroyed);
    EXPECT_EQ(p->header.ref_count, 1);
    EXPECT_EQ(obj_ref(p), p);
    EXPECT_EQ(p->header.ref_count, 2);
    obj_unref(p);
    EXPECT_EQ(destroyed, 0);
    obj_unref(p);
    EXPECT_EQ(destroyed, 1);
    obj_unref(nullptr);
    EXPECT_EQ(obj_ref(nullptr), nullptr);
}

TEST(Objects, ClassSmallerThanHeaderIsRefused)
{
    // A size of 4 bytes cannot hold an obj_header, so obj_create returns null rather than an
    // object too small for its own header.
    const obj_class tiny = {4, nullptr};
    EXPECT_EQ(obj_create(&tiny), nullptr);
}

TEST(Objects, StaticObjectIsNeverCountedButDestroyStepRunsAtEveryRelease)
{
    int destroyed = 0;
    // The stack object is never counted, so obj_ref leaves the count at OBJ_STATIC_REF. Each
    // obj_unref still runs the destroy step, which is why two releases give destroyed == 2.
    probe storage;
    obj_init_static(&storage, &probe_class);
    EXPECT_EQ(storage.header.ref_count, OBJ_STATIC_REF);
    storage.destroyed = &destroyed;
    obj_ref(&storage);
    EXPECT_EQ(storage.header.ref_count, OBJ_STATIC_REF);
    obj_unref(&storage);
    obj_unref(&storage);
    EXPECT_EQ(destroyed, 2);

    // A static object whose class has no destroy step gives obj_unref nothing to run, and its
    // count still stays at OBJ_STATIC_REF.
    probe bare;
    obj_init_static(&bare, &bare_class);
    obj_unref(&bare); // no destroy step: nothing happens
    EXPECT_EQ(bare.header.ref_count, OBJ_STATIC_REF);
}

// The copy starts at a count of 1 although the source holds 2. obj_zero_body clears only the
// fields after the header, so the class pointer survives. The source gets two releases at the end
// to match its two references.
TEST(Objects, DuplicateCopiesBodyWithFreshCount)
{
    probe* p = probe_new(7);
    obj_ref(p);
    probe* copy = (probe*)obj_duplicate(p);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->header.ref_count, 1);
    EXPECT_EQ(copy->id, 7);
    obj_zero_body(copy);
    EXPECT_EQ(copy->id, 0);
    EXPECT_EQ(copy->header.cls, &probe_class);
    obj_unref(copy);
    obj_unref(p);
    obj_unref(p);
}

// Appending null returns 0 and adds nothing. obj_list_pop_front hands its reference to the caller,
// who must release it. obj_list_unref then releases items 2 and 3.
TEST(ObjList, AppendPrependAndNullRefused)
{
    obj_list* list = obj_list_create();
    EXPECT_EQ(obj_list_append(list, nullptr), 0);
    EXPECT_TRUE(obj_list_is_empty(list));
    obj_list_append(list, probe_new(2));
    obj_list_append(list, probe_new(3));
    obj_list_prepend(list, probe_new(1));
    EXPECT_EQ(ids(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(((probe*)obj_list_first(list))->id, 1);
    EXPECT_EQ(((probe*)obj_list_last(list))->id, 3);
    probe* front = (probe*)obj_list_pop_front(list);
    EXPECT_EQ(front->id, 1);
    obj_unref(front);
    obj_list_unref(list);
}

// Trace: 9 gives [9], a gives [5a,9], 1 gives [1,5a,9], then b goes after a as [1,5a,5b,9]. 10
// becomes the new tail. Because equal keys keep their arrival order, a comes before b.
TEST(ObjList, InsertSortedPlacesEqualItemsAfterExistingOnes)
{
    obj_list* list = obj_list_create();
    probe* a = probe_new(5);
    probe* b = probe_new(5);
    obj_list_insert_sorted(list, probe_new(9), probe_compare);
    obj_list_insert_sorted(list, a, probe_compare);
    obj_list_insert_sorted(list, probe_new(1), probe_compare);
    obj_list_insert_sorted(list, b, probe_compare);
    obj_list_insert_sorted(list, probe_new(10), probe_compare);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 5, 5, 9, 10}));
    obj_list_iter iter;
    // The begin call returns item 1, so the two next calls that follow reach a and then b.
    obj_list_iter_begin(list, &iter);
    EXPECT_EQ(obj_list_iter_next(&iter), a);
    EXPECT_EQ(obj_list_iter_next(&iter), b);
    EXPECT_EQ(((probe*)obj_list_last(list))->id, 10);
    obj_list_unref(list);
}

// obj_list_iter_remove releases the current item and returns the one after it, so the loop must
// not also call next. Trace: 1 removed gives 2, then next gives 3, 3 removed gives 4, next gives
// 5, and 5 removed gives null.
TEST(ObjList, IteratorRemovalContinuesWithNextAndFixesTail)
{
    int destroyed = 0;
    obj_list* list = obj_list_create();
    for (int i = 1; i <= 5; i++)
    {
        obj_list_append(list, probe_new(i, &destroyed));
    }
    obj_list_iter iter;
    for (probe* p = (probe*)obj_list_iter_begin(list, &iter); p != nullptr;)
    {
        p = (p->id % 2 == 1) ? (probe*)obj_list_iter_remove(&iter) : (probe*)obj_list_iter_next(&iter);
    }
    EXPECT_EQ(ids(list), (std::vector<int>{2, 4}));
    EXPECT_EQ(destroyed, 3);
    // If the tail still pointed at the released 5, the append below would link 6 after a freed
    // node.
    EXPECT_EQ(((probe*)obj_list_last(list))->id, 4); // tail moved back when 5 went
    obj_list_append(list, probe_new(6, &destroyed));
    EXPECT_EQ(ids(list), (std::vector<int>{2, 4, 6}));

    // Unlinking keeps the item alive; the caller holds it now.
    probe* second = (probe*)obj_list_iter_begin(list, &iter);
    // begin yields 2 and this next call yields 4, the item that obj_list_iter_unlink takes out.
    second = (probe*)obj_list_iter_next(&iter);
    probe* kept = second;
    // The unlink call drops 4 from the list without releasing it and returns the following item,
    // 6. Item 4 is destroyed only when the caller releases it.
    EXPECT_EQ(((probe*)obj_list_iter_unlink(&iter))->id, 6);
    EXPECT_EQ(destroyed, 3);
    obj_unref(kept);
    EXPECT_EQ(destroyed, 4);
    obj_list_unref(list);
    // Releasing the list releases the two items still in it, 2 and 6, which brings the total to 6.
    EXPECT_EQ(destroyed, 6);
}

TEST(ObjList, RemoveOneOrAllWithoutReleasing)
{
    int destroyed = 0;
    // A weak list holds no references, so the same probe can be appended twice and nothing is
    // released on removal.
    obj_list* list = obj_list_create_weak();
    probe* p = probe_new(1, &destroyed);
    probe* q = probe_new(2, &destroyed);
    obj_list_append(list, p);
    obj_list_append(list, q);
    obj_list_append(list, p);
    // With the last argument 0, only the first match goes, taking [1,2,1] to [2,1]. With 1, every
    // match goes, and the call returns 1 rather than a count.
    EXPECT_EQ(obj_list_remove(list, p, 0), 1);
    EXPECT_EQ(ids(list), (std::vector<int>{2, 1}));
    obj_list_append(list, p);
    EXPECT_EQ(obj_list_remove(list, p, 1), 1);
    EXPECT_EQ(ids(list), (std::vector<int>{2}));
    // Removing the trailing p moves the tail back to q.
    EXPECT_EQ(obj_list_last(list), q);
    EXPECT_EQ(obj_list_remove(list, p, 1), 0);
    obj_list_unref(list); // weak: items stay alive
    EXPECT_EQ(destroyed, 0);
    obj_unref(p);
    obj_unref(q);
    EXPECT_EQ(destroyed, 2);
}

TEST(ObjList, ReleasingStaticListClearsItButKeepsItUsable)
{
    int destroyed = 0;
    // A static list lives in static storage, with no count from obj_create.
    static obj_list list = OBJ_LIST_STATIC_INIT;
    obj_list_append(&list, probe_new(1, &destroyed));
    // Releasing a static list releases its items and resets it to empty with a null tail, instead
    // of freeing it, so it can take the append below.
    obj_list_unref(&list);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(obj_list_is_empty(&list));
    EXPECT_EQ(list.tail, nullptr);
    obj_list_append(&list, probe_new(2, &destroyed));
    EXPECT_EQ(ids(&list), (std::vector<int>{2}));
    obj_list_clear(&list);
    EXPECT_EQ(destroyed, 2);
}

TEST(IntHash, FindReturnsEntryAddedLastAndRemovalWorks)
{
    int destroyed = 0;
    // The table has 4 buckets, and probe_key makes each probe's id its key.
    int_hash* hash = int_hash_create(probe_key, 4);
    EXPECT_EQ(int_hash_add(hash, nullptr), 0);
    probe* first = probe_new(6, &destroyed);
    probe* second = probe_new(6, &destroyed);
    probe* other = probe_new(2, &destroyed); // same bucket as 6 with 4 buckets
    int_hash_add(hash, first);
    int_hash_add(hash, other);
    int_hash_add(hash, second);
    // Two items share key 6, and find returns the one added last. Key 10 finds nothing because no
    // stored item has key 10.
    EXPECT_EQ(int_hash_find(hash, 6), second);
    EXPECT_EQ(int_hash_find(hash, 2), other);
    EXPECT_EQ(int_hash_find(hash, 10), nullptr);
    EXPECT_EQ(int_hash_remove(hash, second), 1); // caller keeps its hold on the item
    EXPECT_EQ(destroyed, 0);
    obj_unref(second);
    EXPECT_EQ(int_hash_find(hash, 6), first);
    // The remaining key-6 item is first. It is released here, and the destroyed count reaches 2
    // because second was already released above.
    EXPECT_EQ(int_hash_remove_key(hash, 6), 1); // an owning table releases on removal by key
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(int_hash_find(hash, 6), nullptr);
    int_hash_unref(hash);
    EXPECT_EQ(destroyed, 3);
}

TEST(IntHash, StaticWeakTableNeverReleases)
{
    int destroyed = 0;
    static int_hash table;
    // A weak table set up in static storage holds no references, so int_hash_clear empties it
    // without running any destroy step. The caller's release is the only one.
    ASSERT_TRUE(int_hash_init_weak(&table, probe_key, 65536));
    probe* p = probe_new(70000, &destroyed);
    int_hash_add(&table, p);
    EXPECT_EQ(int_hash_find(&table, 70000), p);
    int_hash_clear(&table);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(int_hash_find(&table, 70000), nullptr);
    obj_unref(p);
    int_hash_unref(&table);
}

TEST(IntMap, KeysKeptInAscendingSignedOrder)
{
    int_map* map = int_map_create();
    // INT32_MIN and INT32_MAX test that keys are compared as signed values, so negative keys sort
    // before zero and no wraparound occurs.
    const int32_t keys[] = {5, -3, 0, INT32_MAX, INT32_MIN, 2};
    for (int32_t key : keys)
    {
        probe* p = probe_new(key);
        int_map_set(map, key, p);
        obj_unref(p); // the pair holds its own reference to a new key's value
    }
    std::vector<int32_t> order;
    obj_list_iter iter;
    for (int_map_pair* pair = int_map_iter_begin(map, &iter); pair != nullptr;
         pair = int_map_iter_next(&iter))
    {
        order.push_back(int_map_pair_key(pair));
        EXPECT_EQ(((probe*)int_map_pair_value(pair))->id, int_map_pair_key(pair));
    }
    EXPECT_EQ(order, (std::vector<int32_t>{INT32_MIN, -3, 0, 2, 5, INT32_MAX}));
    // Both accessors accept a null pair and return 0 or null.
    EXPECT_EQ(int_map_pair_key(nullptr), 0);
    EXPECT_EQ(int_map_pair_value(nullptr), nullptr);
    int_map_unref(map);
}

TEST(IntMap, NewKeyAddsReferenceExistingKeyTakesItOver)
{
    int destroyed = 0;
    int_map* map = int_map_create();
    probe* first = probe_new(1, &destroyed);
    // A new key makes the map take its own reference, so the count goes from 1 to 2.
    int_map_set(map, 10, first);
    EXPECT_EQ(first->header.ref_count, 2);
    probe* replacement = probe_new(2, &destroyed);
    // An existing key keeps its pair. The map takes over the caller's reference to the new value
    // without adding one and releases the old value, whose count drops back to 1.
    int_map_set(map, 10, replacement);
    EXPECT_EQ(replacement->header.ref_count, 1); // the map holds the given reference
    EXPECT_EQ(first->header.ref_count, 1);
    EXPECT_EQ(int_map_get(map, 10), replacement);
    obj_unref(first);
    EXPECT_EQ(destroyed, 1);
    // Removal releases the map's hold on replacement, which was its only reference.
    EXPECT_EQ(int_map_remove(map, 10), 1);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(int_map_get(map, 10), nullptr);
    int_map_unref(map);
}

TEST(IntMap, UnsortedSetAppendsAndValueIterationFollowsOrder)
{
    int_map* map = int_map_create();
    probe* a = probe_new(1);
    probe* b = probe_new(2);
    // int_map_set_unsorted appends without comparing keys, so 9 stays ahead of 3 in iteration. The
    // value iterators return the stored objects directly.
    int_map_set_unsorted(map, 9, a);
    int_map_set_unsorted(map, 3, b);
    obj_list_iter iter;
    EXPECT_EQ(int_map_iter_begin_value(map, &iter), a);
    EXPECT_EQ(int_map_iter_next_value(&iter), b);
    EXPECT_EQ(int_map_iter_next_value(&iter), nullptr);
    int_map_unref(map);
    obj_unref(a);
    obj_unref(b);
}

TEST(NameMap, InsertionOrderAndCaseInsensitiveReplacement)
{
    int destroyed = 0;
    name_map* map = name_map_create();
    // Each value's creation reference passes to the map, so nothing here releases them.
    name_map_set(map, "quillon_api", probe_new(1, &destroyed));
    name_map_set(map, "(core)", probe_new(2, &destroyed));
    name_map_set(map, "multiview", probe_new(3, &destroyed));
    // A key matching an earlier one apart from case keeps that pair's spelling and position. Only
    // the value changes, and the replaced value, id 1, is released.
    name_map_set(map, "QUILLON_API", probe_new(4, &destroyed));
    EXPECT_EQ(destroyed, 1);
    std::vector<std::string> keys;
    std::vector<int> values;
    obj_list_iter iter;
    for (name_map_pair* pair = name_map_iter_begin(map, &iter); pair != nullptr;
         pair = name_map_iter_next(&iter))
    {
        keys.push_back(name_map_pair_key(pair));
        values.push_back(((probe*)name_map_pair_value(pair))->id);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"quillon_api", "(core)", "multiview"}));
    EXPECT_EQ(values, (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(((probe*)name_map_get(map, "MultiView"))->id, 3);
    // Lookup compares whole names regardless of case, so a prefix or a longer name finds nothing.
    EXPECT_EQ(name_map_get(map, "multi"), nullptr);
    EXPECT_EQ(name_map_get(map, "multiviews"), nullptr);
    EXPECT_EQ(name_map_remove(map, "(CORE)"), 1);
    EXPECT_EQ(destroyed, 2);
    name_map_unref(map);
    EXPECT_EQ(destroyed, 4);
}

TEST(NameMap, SpanKeysAreCopied)
{
    char text[] = "Debug extra";
    text_span key;
    // The span covers the first 5 characters, "Debug", and its text has no terminator of its own.
    span_init(&key, text, 5);
    name_map* map = name_map_create();
    ASSERT_EQ(name_map_set_span(map, &key, probe_new(1)), 1);
    text[0] = 'X'; // the pair owns its own copy
    name_map_pair* pair = name_map_find_pair(map, "debug");
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(name_map_pair_key(pair), "Debug");
    EXPECT_TRUE(pair->flags & NAME_MAP_PAIR_OWNS_KEY);
    text_span lookup;
    // Only 5 characters of "DEBUGGER" count, so it matches "Debug" regardless of case.
    span_init(&lookup, "DEBUGGER", 5);
    EXPECT_NE(name_map_get_span(map, &lookup), nullptr);
    EXPECT_EQ(name_map_remove_span(map, &lookup), 1);
    EXPECT_EQ(name_map_find_pair_span(map, &lookup), nullptr);
    name_map_unref(map);
}

namespace
{
// These counters record how many times the List calls its copy and free callbacks.
int list_copies = 0;
int list_frees = 0;
// The copy callback returns the same pointer, so the list stores the caller's own address. Tests
// can then compare nodes against &a and the others.
void* count_copy(void* data)
{
    list_copies++;
    return data;
}
// The free callback only counts, because the data in these tests are stack integers.
void count_free(void*)
{
    list_frees++;
}
// The helper walks the global List_of_List and checks whether it holds the given list as node
// data.
bool list_of_list_holds(List* list)
{
    for (List_Node* node = List_first(List_of_List); node != nullptr; node = node->next)
    {
        if (node->data == list)
        {
            return true;
        }
    }
    return false;
}
} // namespace

TEST(NamedList, EnteredInListOfListAndFreedAtLastReference)
{
    // List_of_List does not enter itself, while each List_create with a name enters the new list.
    List_of_List_create();
    ASSERT_NE(List_of_List, nullptr);
    EXPECT_FALSE(list_of_list_holds(List_of_List));
    List* list = List_create("Device_List", count_free, count_copy, nullptr);
    EXPECT_TRUE(list_of_list_holds(list));
    // List_copy returns the same list and raises ref_cnt. The list therefore stays entered until
    // the second List_free, and a null name makes List_create refuse the list.
    EXPECT_EQ(List_copy(list), list);
    EXPECT_EQ(list->ref_cnt, 2);
    List_free(list);
    EXPECT_TRUE(list_of_list_holds(list));
    List_free(list);
    EXPECT_FALSE(list_of_list_holds(list));
    EXPECT_EQ(List_create(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(NamedList, CallbacksCountDataThroughAddPopAndRemove)
{
    list_copies = list_frees = 0;
    int a = 1, b = 2, c = 3;
    List* list = List_create("Temp Device_List", count_free, count_copy, nullptr);
    // Each add passes its data through the copy callback, which gives 3 copies for 3 adds.
    List_add_data(list, &a);
    List_add_data(list, &b);
    List_add_data(list, &c);
    EXPECT_EQ(list_copies, 3);
    // Popping returns the front data and calls both callbacks once, taking copies to 4 and frees
    // to 1.
    EXPECT_EQ(List_pop_data(list), &a);
    EXPECT_EQ(list_copies, 4);
    EXPECT_EQ(list_frees, 1);
    // Removal returns the node before the match. Removing the last item, c, makes that node the
    // new tail.
    List_Node* before = List_remove_object_from_data(list, &c);
    EXPECT_EQ(before->data, &b);
    EXPECT_EQ(list->tail, before);
    EXPECT_EQ(list_frees, 2);
    // &a was already popped, so the search finds no match and returns the last node.
    EXPECT_EQ(List_remove_object_from_data(list, &a), list->tail); // no match: the last node
    List_free(list);
    EXPECT_EQ(list_frees, 3);
    List_add_data(nullptr, &a); // soft assertion: nothing happens
}

TEST(NamedList, LongNameIsCutAndTerminated)
{
    // A 40-character name is longer than the buffer, so the stored name keeps LIST_NAME_SIZE - 1
    // characters plus a terminator.
    std::string name(40, 'n');
    List* list = List_create(name.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(list->name), std::string(LIST_NAME_SIZE - 1, 'n'));
    // List_describe returns a new string that the caller frees with free(). It begins with "P="
    // and includes the ref count and name.
    char* text = List_describe(list);
    EXPECT_NE(std::string(text).find(" Ref_cnt=1 Name=nnnn"), std::string::npos);
    EXPECT_EQ(std::string(text).rfind("P=", 0), 0u);
    free(text);
    List_free(list);
}

TEST(Strbuf, GrowsKeepsTerminatorAndEdits)
{
    strbuf buf;
    strbuf_init(&buf);
    EXPECT_EQ(buf.capacity, 16u);
    EXPECT_STREQ(strbuf_text(&buf), "");
    // The buffer needs 17 bytes including the terminator, one more than its capacity of 16, so
    // capacity grows to 32.
    strbuf_append(&buf, "0123456789abcdef"); // 16 characters need 17 bytes
    EXPECT_EQ(buf.capacity, 32u);
    EXPECT_EQ(strbuf_appendf(&buf, "-%d-", 42), 4);
    strbuf_append_char(&buf, 'x');
    // The two hex digits '4' and 'a' form the byte 0x4A, 'J'. A non-hex digit such as 'g' makes
    // the call return 0 and append nothing.
    strbuf_append_hex_pair(&buf, '4', 'a');
    EXPECT_EQ(strbuf_append_hex_pair(&buf, 'g', '1'), 0);
    EXPECT_STREQ(strbuf_text(&buf), "0123456789abcdef-42-xJ");
    strbuf_truncate(&buf, 100);
    // The length is 16 + 4 + 1 + 1 = 22, and truncating to a length past that changes nothing.
    EXPECT_EQ(strbuf_length(&buf), 22u);
    // Cutting to 20 gives "0123456789abcdef-42-", and dropping the first 10 leaves "abcdef-42-".
    strbuf_truncate(&buf, 20);
    strbuf_remove_front(&buf, 10);
    EXPECT_STREQ(strbuf_text(&buf), "abcdef-42-");
    // consume_to drops everything before the given pointer, which here is the 7 characters
    // "abcdef-".
    strbuf_consume_to(&buf, buf.data + 7);
    EXPECT_STREQ(strbuf_text(&buf), "42-");
    char* copy = strbuf_dup(&buf);
    EXPECT_STREQ(copy, "42-");
    free(copy);
    // Removing or consuming past the end empties the buffer instead of failing.
    strbuf_remove_front(&buf, 50);
    EXPECT_STREQ(strbuf_text(&buf), "");
    strbuf_append(&buf, "end");
    strbuf_consume_to(&buf, buf.data + 99);
    EXPECT_EQ(strbuf_length(&buf), 0u);
    strbuf_append(&buf, "kept");
    // Detaching hands the storage to the caller and leaves the buffer with no data and zero
    // capacity, so disposing of it afterwards is still allowed.
    char* storage = strbuf_detach(&buf);
    EXPECT_STREQ(storage, "kept");
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(buf.capacity, 0u);
    free(storage);
    strbuf_dispose(&buf);
}

TEST(Packet, NullBytesGiveZeroedDatagramOnDeviceControlPort)
{
    // A null byte pointer gives a 4-byte payload filled with zeros. The test expects peer port
    // 6969 and zero for the local port and source address.
    packet* p = packet_create(nullptr, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->length, 4);
    EXPECT_EQ(std::string((char*)p->data, 4), std::string(4, '\0'));
    EXPECT_EQ(p->peer_port, 6969);
    EXPECT_EQ(p->local_port, 0);
    EXPECT_EQ(p->source_address, 0u);
    // The ref and unref pair cancels out, and the last unref drops the creation reference.
    packet_ref(p);
    packet_unref(p);
    packet_unref(p);

    // A new byte buffer reports the requested size, and its single reference is dropped with
    // byte_buffer_unref.
    byte_buffer* b = byte_buffer_create(8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 8);
    byte_buffer_unref(b);
}
