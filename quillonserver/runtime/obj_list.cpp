// Object list: nodes are plain two-word allocations; an owning list holds one reference per item.
#include "obj_list.h"

#include <stdlib.h>

// Destroying a list clears it, and obj_unref then frees the list unless it is static.
const obj_class obj_list_class = {sizeof(obj_list), obj_list_destroy};

static void obj_list_release_item(obj_list* list, void* item)
{
    // A weak list only borrows its items, so removing one leaves its count untouched.
    if ((list->flags & OBJ_LIST_WEAK) == 0)
    {
        obj_unref(item);
    }
}

// The node whose `next` field is the given link; NULL when the link is the list's head field.
static obj_list_node* obj_list_node_of_link(obj_list* list, obj_list_node** link)
{
    // Linking at &list->head means no node comes before the link.
    if (link == &list->head)
    {
        return NULL;
    }
    // This cast is valid because `next` is the first member of obj_list_node, so a node's address
    // equals the address of its `next` field.
    return reinterpret_cast<obj_list_node*>(link);
}

obj_list* obj_list_create(void)
{
    return (obj_list*)obj_create(&obj_list_class);
}

obj_list* obj_list_create_weak(void)
{
    obj_list* list = obj_list_create();
    if (list != NULL)
    {
        list->flags |= OBJ_LIST_WEAK;
    }
    return list;
}

void obj_list_init(obj_list* list)
{
    // Sets up a list in caller storage with the static mark. Releasing it runs obj_list_destroy,
    // which clears the list, but the storage is never freed.
    obj_init_static(list, &obj_list_class);
}

void obj_list_init_weak(obj_list* list)
{
    obj_list_init(list);
    list->flags |= OBJ_LIST_WEAK;
}

obj_list* obj_list_ref(obj_list* list)
{
    return (obj_list*)obj_ref(list);
}

void obj_list_unref(obj_list* list)
{
    obj_unref(list);
}

void obj_list_destroy(void* obj)
{
    obj_list_clear((obj_list*)obj);
}

// Links a new node for the item in at the link; fixes the tail when it becomes the last node.
static int obj_list_link_at(obj_list* list, obj_list_node** link, void* item)
{
    // NULL items are refused by this function and by obj_list_insert_sorted, so a NULL from the
    // first, last or iterator functions always means there is no item.
    if (item == NULL)
    {
        return 0;
    }
    obj_list_node* node = (obj_list_node*)malloc(sizeof(obj_list_node));
    if (node == NULL)
    {
        return 0;
    }
    node->item = item;
    // The new node takes over whatever the link pointed at, so it lands before that node.
    node->next = *link;
    *link = node;
    // The tail moves only when the node is linked at the end. For example, an append to an empty
    // list links at &head, so node->next is NULL and the tail becomes the node.
    if (node->next == NULL)
    {
        list->tail = node;
    }
    return 1;
}

int obj_list_append(obj_list* list, void* item)
{
    // The last node's `next` field is the end link; an empty list has no tail, so its head field
    // is used instead.
    return obj_list_link_at(list, list->tail != NULL ? &list->tail->next : &list->head, item);
}

int obj_list_prepend(obj_list* list, void* item)
{
    return obj_list_link_at(list, &list->head, item);
}

int obj_list_insert_sorted(obj_list* list, void* item, int (*compare)(const void* a, const void* b))
{
    if (item == NULL)
    {
        return 0;
    }
    obj_list_node** link = &list->head;
    // Items that compare equal or greater are skipped. For example, inserting 3 into 1,3,3,5 stops
    // at 5, so equal items stay in insertion order.
    while (*link != NULL && compare(item, (*link)->item) >= 0)
    {
        link = &(*link)->next;
    }
    return obj_list_link_at(list, link, item);
}

// Unlinks the node at the link; fixes the tail when it was the last node.
static void obj_list_unlink_at(obj_list* list, obj_list_node** link)
{
    obj_list_node* node = *link;
    *link = node->next;
    // When the last node goes, the tail becomes the node that owns the link. That is the previous
    // node, or NULL when the link is the head, as when the only node is removed.
    if (list->tail == node)
    {
        list->tail = obj_list_node_of_link(list, link);
    }
    // Only the node is freed; the item's reference is left to the caller.
    free(node);
}

void* obj_list_pop_front(obj_list* list)
{
    if (list->head == NULL)
    {
        return NULL;
    }
    // The list's reference passes to the caller unreleased, even in an owning list.
    void* item = list->head->item;
    obj_list_unlink_at(list, &list->head);
    return item;
}

void* obj_list_first(const obj_list* list)
{
    return list->head != NULL ? list->head->item : NULL;
}

void* obj_list_last(const obj_list* list)
{
    return list->tail != NULL ? list->tail->item : NULL;
}

int obj_list_is_empty(const obj_list* list)
{
    return list->head == NULL;
}

int obj_list_remove(obj_list* list, void* item, int all)
{
    int removed = 0;
    obj_list_node** link = &list->head;
    while (*link != NULL)
    {
        // After an unlink, *link already points at the following node, so the link only advances
        // on a mismatch. With all set to 0, the loop stops at the first match.
        if ((*link)->item != item)
        {
            link = &(*link)->next;
            continue;
        }
        // The node is unlinked without releasing the item, even in an owning list.
        obj_list_unlink_at(list, link);
        removed = 1;
        if (!all)
        {
            break;
        }
    }
    return removed;
}

void obj_list_clear(obj_list* list)
{
    while (list->head != NULL)
    {
        // The item is read before the unlink, because the unlink frees the node.
        void* item = list->head->item;
        obj_list_unlink_at(list, &list->head);
        obj_list_release_item(list, item);
    }
}

void* obj_list_iter_begin(obj_list* list, obj_list_iter* iter)
{
    iter->list = list;
    // The iterator holds the link rather than the node. Unlinking the current node makes the same
    // link point at the next node, so the iterator stays valid.
    iter->link = &list->head;
    return obj_list_iter_item(iter);
}

void* obj_list_iter_item(const obj_list_iter* iter)
{
    return *iter->link != NULL ? (*iter->link)->item : NULL;
}

void* obj_list_iter_next(obj_list_iter* iter)
{
    // At the end, next stays at the end and keeps returning NULL.
    if (*iter->link != NULL)
    {
        iter->link = &(*iter->link)->next;
    }
    return obj_list_iter_item(iter);
}

void* obj_list_iter_unlink(obj_list_iter* iter)
{
    if (*iter->link != NULL)
    {
        // Unlinks without releasing the item. The link now points at the next node, and its item
        // is returned without advancing.
        obj_list_unlink_at(iter->list, iter->link);
    }
    return obj_list_iter_item(iter);
}

void* obj_list_iter_remove(obj_list_iter* iter)
{
    void* item = obj_list_iter_item(iter);
    if (item == NULL)
    {
        return NULL;
    }
    // Unlike obj_list_iter_unlink, this releases the item when the list owns it, then returns the
    // item that moved into the current place.
    obj_list_unlink_at(iter->list, iter->link);
    obj_list_release_item(iter->list, item);
    return obj_list_iter_item(iter);
}
