// Object list: a singly linked list of object references, owning or borrowing, with an iterator
// that survives removal of its current node.
#ifndef QUILLON_OBJ_LIST_H
#define QUILLON_OBJ_LIST_H

#include "obj.h"

#define OBJ_LIST_WEAK 0x01u // the list borrows its items and never releases them

struct obj_list_node
{
    obj_list_node* next; // first member: a link field can stand for its node
    void* item;
};

struct obj_list
{
    obj_header header;
    uint32_t flags;
    obj_list_node* head;
    obj_list_node* tail;
};

struct obj_list_iter
{
    obj_list_node** link; // the link that points at the current node
    obj_list* list;
};

extern const obj_class obj_list_class;

// Static initialiser for an owning list in static storage.
#define OBJ_LIST_STATIC_INIT                                                                                 \
    {                                                                                                        \
        {OBJ_STATIC_REF, &obj_list_class}, 0, NULL, NULL                                                     \
    }

obj_list* obj_list_create(void);
obj_list* obj_list_create_weak(void);
void obj_list_init(obj_list* list);
void obj_list_init_weak(obj_list* list);
obj_list* obj_list_ref(obj_list* list);
void obj_list_unref(obj_list* list);
void obj_list_destroy(void* list);

int obj_list_append(obj_list* list, void* item);
int obj_list_prepend(obj_list* list, void* item);
// Inserts before the first item for which compare(item, existing) < 0, so after all equal items.
int obj_list_insert_sorted(obj_list* list, void* item, int (*compare)(const void* a, const void* b));
void* obj_list_pop_front(obj_list* list);
void* obj_list_first(const obj_list* list);
void* obj_list_last(const obj_list* list);
int obj_list_is_empty(const obj_list* list);
int obj_list_remove(obj_list* list, void* item, int all);
void obj_list_clear(obj_list* list);

void* obj_list_iter_begin(obj_list* list, obj_list_iter* iter);
void* obj_list_iter_item(const obj_list_iter* iter);
void* obj_list_iter_next(obj_list_iter* iter);
void* obj_list_iter_unlink(obj_list_iter* iter);
void* obj_list_iter_remove(obj_list_iter* iter);

#endif
