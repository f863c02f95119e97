// The older named list: sentinel-headed singly linked nodes, callbacks for counting the data.
#include "list.h"

#include "log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Stays NULL until List_of_List_create runs, and List_free sets it back to NULL when the registry
// list itself is freed.
List* List_of_List = NULL;

List* List_of_List_create(void)
{
    // Only the first call creates the registry. While List_create runs, List_of_List is still
    // NULL, so the registry is not entered in itself. It has no free or copy callback, so entering
    // or removing a list changes no reference count.
    if (List_of_List == NULL)
    {
        List_of_List = List_create("List_of_List", NULL, NULL, List_describe);
    }
    return List_of_List;
}

// Head and tail are set together or not at all.
static void List_check_links(const List* List_p)
{
    if ((List_p->head == NULL) != (List_p->tail == NULL))
    {
        log_fatal("List is seriously messed up");
    }
}

List* List_create(const char* name, List_free_fn free_fn, List_copy_fn copy_fn, List_print_fn print_fn)
{
    TRACE_ENTER();
    ASSERT_SOFT(name, NULL);
    // calloc leaves the sentinel's next and data NULL, which gives an empty list with head and
    // tail on the same node.
    List* new_list_p = (List*)calloc(1, sizeof(List));
    ASSERT_HARD(new_list_p);
    List_Node* list_entry_p = (List_Node*)calloc(1, sizeof(List_Node));
    ASSERT_HARD(list_entry_p);
    new_list_p->ref_cnt = 1;
    new_list_p->free_fn = free_fn;
    new_list_p->copy_fn = copy_fn;
    new_list_p->print_fn = print_fn;
    // snprintf with "%s" cuts names longer than LIST_NAME_SIZE - 1 bytes and always terminates the
    // name.
    snprintf(new_list_p->name, sizeof new_list_p->name, "%s", name);
    new_list_p->head = list_entry_p;
    new_list_p->tail = list_entry_p;
    if (List_of_List != NULL)
    {
        List_add_data(List_of_List, new_list_p);
    }
    TRACE_RETURN();
    return new_list_p;
}

void List_add_data(List* List_p, void* data)
{
    TRACE_ENTER();
    ASSERT_SOFT(List_p);
    List_check_links(List_p);
    List_Node* list_entry_p = (List_Node*)malloc(sizeof(List_Node));
    ASSERT_HARD(list_entry_p);
    list_entry_p->next = NULL;
    list_entry_p->data = data;
    // copy_fn is called only for its effect on the data: the node keeps the original pointer, not
    // what copy_fn returns.
    if (data != NULL && List_p->copy_fn != NULL)
    {
        List_p->copy_fn(data);
    }
    // Appending through tail->next also works on an empty list, because tail is then the sentinel.
    List_p->tail->next = list_entry_p;
    List_p->tail = list_entry_p;
    TRACE_RETURN();
}

// Unlinks the node after `prev`, moves the tail back when it was last, and frees it.
static void List_unlink_after(List* List_p, List_Node* prev)
{
    // The caller must ensure that prev->next is not NULL.
    List_Node* node = prev->next;
    prev->next = node->next;
    // If tail were not moved back, the next List_add_data would link onto a freed node.
    if (List_p->tail == node)
    {
        List_p->tail = prev;
    }
    free(node);
}

// Unlinks the first node the predicate selects and frees its data; returns the node before it, or
// the last node when none was selected.
template <typename Pred> static List_Node* List_remove_first(List* List_p, Pred selects)
{
    if (List_p->head == NULL || List_p->tail == NULL)
    {
        log_fatal("List is seriously messed up");
    }
    // The walk starts at the sentinel so that the node before a match is always at hand for
    // unlinking.
    List_Node* prev = List_p->head;
    while (prev->next != NULL && !selects(prev->next))
    {
        prev = prev->next;
    }
    if (prev->next == NULL)
    {
        return prev;
    }
    // The data pointer is read before the node is freed, and free_fn runs only after the links are
    // consistent again.
    void* data = prev->next->data;
    List_unlink_after(List_p, prev);
    if (data != NULL && List_p->free_fn != NULL)
    {
        List_p->free_fn(data);
    }
    return prev;
}

// Returns the node before the removed one, so a caller walking the list can go on with prev->next.
// When Object_p is not in the list it returns the tail and nothing changes.
List_Node* List_remove_object(List* List_p, List_Node* Object_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(List_p, NULL);
    ASSERT_SOFT(Object_p, NULL);
    List_Node* prev =
        List_remove_first(List_p, [Object_p](const List_Node* node) { return node == Object_p; });
    TRACE_RETURN();
    return prev;
}

List_Node* List_remove_object_from_data(List* List_p, void* Data_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(List_p, NULL);
    ASSERT_SOFT(Data_p, NULL);
    List_Node* prev =
        List_remove_first(List_p, [Data_p](const List_Node* node) { return node->data == Data_p; });
    TRACE_RETURN();
    return prev;
}

void* List_pop_data(List* List_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(List_p, NULL);
    if (List_p->head == NULL || List_p->tail == NULL)
    {
        log_fatal("List is seriously messed up");
    }
    List_Node* first = List_p->head->next;
    if (first == NULL)
    {
        TRACE_RETURN();
        return NULL;
    }
    void* stored = first->data;
    // The copy is taken before free_fn runs on the stored data. With no copy_fn, the stored
    // pointer itself is returned.
    void* copy = (stored != NULL && List_p->copy_fn != NULL) ? List_p->copy_fn(stored) : stored;
    List_unlink_after(List_p, List_p->head);
    if (stored != NULL && List_p->free_fn != NULL)
    {
        List_p->free_fn(stored);
    }
    TRACE_RETURN();
    return copy;
}

List* List_copy(List* data_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(data_p, NULL);
    // The list is shared, not duplicated: the same pointer comes back with one more reference, and
    // each List_copy needs its own List_free.
    data_p->ref_cnt++;
    TRACE_RETURN();
    return data_p;
}

void List_free(List* data_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(data_p);
    List* List_p = data_p;
    ASSERT_HARD(List_p->ref_cnt > 0);
    List_p->ref_cnt--;
    if (List_p->ref_cnt > 0)
    {
        TRACE_RETURN();
        return;
    }
    // Every data node is removed, with free_fn run on its data, before the sentinel is freed.
    while (List_p->head->next != NULL)
    {
        void* data = List_p->head->next->data;
        List_unlink_after(List_p, List_p->head);
        if (data != NULL && List_p->free_fn != NULL)
        {
            List_p->free_fn(data);
        }
    }
    if (List_p->tail != List_p->head)
    {
        log_fatal("List is seriously messed up: Tail != Head in empty list");
    }
    free(List_p->head);
    // Removal from the registry only unlinks the node, because the registry has no free_fn.
    if (List_of_List != NULL && List_p != List_of_List)
    {
        List_remove_object_from_data(List_of_List, List_p);
    }
    if (List_p == List_of_List)
    {
        List_of_List = NULL;
    }
    free(List_p);
    TRACE_RETURN();
}

char* List_describe(void* data_p)
{
    List* list = (List*)data_p;
    // The caller frees the text. The result is NULL for a NULL list or when allocation fails.
    char* text = (char*)malloc(256);
    if (text == NULL || list == NULL)
    {
        free(text);
        return NULL;
    }
    snprintf(text, 256, "P=%p Ref_cnt=%d Name=%s", (void*)list, list->ref_cnt, list->name);
    return text;
}

List_Node* List_first(const List* List_p)
{
    // Skips the sentinel and returns NULL for a NULL list or an empty one.
    return List_p != NULL && List_p->head != NULL ? List_p->head->next : NULL;
}
