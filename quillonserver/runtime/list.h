// The older named list (used for the device list): a counted record with a sentinel node and free,
// copy and print callbacks; every list is entered in the global List_of_List.
#ifndef QUILLON_LIST_H
#define QUILLON_LIST_H

#include <stdint.h>

#define LIST_NAME_SIZE 32

typedef void (*List_free_fn)(void* data);
typedef void* (*List_copy_fn)(void* data);
typedef char* (*List_print_fn)(void* data); // returns a malloc'd description

struct List_Node
{
    List_Node* next;
    void* data;
};

struct List
{
    int32_t ref_cnt;
    List_Node* head; // sentinel node, holds no data
    List_Node* tail; // last node; the sentinel when empty
    List_free_fn free_fn;
    List_copy_fn copy_fn;
    List_print_fn print_fn;
    char name[LIST_NAME_SIZE]; // always terminated; longer names are cut
};

extern List* List_of_List;

// Creates List_of_List (not entered in itself); lists created before it are not entered.
List* List_of_List_create(void);
List* List_create(const char* name, List_free_fn free_fn, List_copy_fn copy_fn, List_print_fn print_fn);
void List_add_data(List* List_p, void* data);
List_Node* List_remove_object(List* List_p, List_Node* Object_p);
List_Node* List_remove_object_from_data(List* List_p, void* Data_p);
void* List_pop_data(List* List_p);
List* List_copy(List* data_p);
void List_free(List* data_p);
// "P=%p Ref_cnt=%d Name=%s" in a malloc'd 256-byte text.
char* List_describe(void* data_p);

// The first data node, or NULL (iteration: node = node->next).
List_Node* List_first(const List* List_p);

#endif
