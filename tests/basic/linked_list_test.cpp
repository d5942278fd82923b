/*
 * Checks linked lists whose nodes come from a pool, in three forms: an array of heads, a single
 * head, and sorted lists of integer keys. Several list arrays may share one buffer, which counts
 * its users and lives until the last one is freed. A removed node goes back for reuse, so a
 * pointer to it must not be kept. The key lists take nodes from the global list_node_pool, which
 * has to exist before the first insert.
 */
#include "basic/linked_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/job_fixture.h"

namespace {

std::vector<int32_t> keys(const _INT_KEY_NODE* list) {
  std::vector<int32_t> out;
  for (; list != nullptr; list = list->next) out.push_back(list->key);
  return out;
}

std::vector<void*> payloads(const _LIST_HEAD& head) {
  std::vector<void*> out;
  for (_LIST_NODE* node = head.first; node != nullptr; node = node->next) out.push_back(node->payload);
  return out;
}

class LinkedListTest : public JobFolderTest {};

TEST_F(LinkedListTest, SharedBufferLivesUntilItsLastUser) {
  // A null buffer asks for a new one; the second call passes an existing one and is counted as
  // another user.
  _LINKED_LIST* a = create_linked_list_with_buffer(3, 16, nullptr);
  _LINKED_LIST* b = create_linked_list_with_buffer(2, 16, a->buffer);
  EXPECT_EQ(a->buffer->users, 2);
  // Kept apart because a is gone after the next call, while the buffer must still be there to
  // inspect.
  _LIST_BUFFER* shared = a->buffer;
  free_linked_list(a);
  EXPECT_EQ(shared->users, 1);
  _LIST_NODE* node = new_list_node(b);  // pool still alive
  list_array_push_front(b, node, 1);
  EXPECT_EQ(b->heads[1].first, node);
  EXPECT_EQ(b->heads[1].last, node);
  free_linked_list(b);
}

TEST_F(LinkedListTest, SizeConflictIsReported) {
  _LINKED_LIST* a = create_linked_list_with_buffer(1, 16, nullptr);
  try {
    // Sharing needs equal node sizes, since one pool serves both; 24 against 16 is refused with an
    // exception.
    create_linked_list_with_buffer(1, 24, a->buffer);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "error in create_linked_list_with_buffer: size conflict\n size = 24, buffer->size = 16");
  }
  EXPECT_NE(check_text().find("size = 24, buffer->size = 16"), std::string::npos);
  // The failed call leaves the first list with its buffer, so it is still freed here in the normal
  // way.
  free_linked_list(a);
}

TEST_F(LinkedListTest, RemovedNodeIsHandedOutAgainCleared) {
  _LINKED_LIST* list = create_linked_list_with_buffer(2, 16, nullptr);
  int x = 0, y = 0, z = 0;
  _LIST_NODE* nodes[3];
  int* values[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    nodes[i] = new_list_node(list);
    nodes[i]->payload = values[i];
    list_array_push_front(list, nodes[i], 0);
  }
  EXPECT_EQ(payloads(list->heads[0]), (std::vector<void*>{&z, &y, &x}));
  // x was pushed first and so sits at the end. Its removal must move last back to the node of y,
  // or a later append would hang on to a removed node.
  list_remove(list, &x, 0);  // the last node: last must follow
  EXPECT_EQ(list->heads[0].last, nodes[1]);
  list_remove(list, &x, 0);  // absent: nothing happens
  list_remove(list, &x, 1);  // empty list: nothing happens
  _LIST_NODE* again = new_list_node(list);
  // The node of x is reused before a new one is taken, with its old link and payload cleared.
  EXPECT_EQ(again, nodes[0]);
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->payload, nullptr);
  free_linked_list(list);
}

TEST_F(LinkedListTest, HeadOperations) {
  _LIST_BUFFER* buffer;
  // No heads are needed: this list is there to own the buffer, and freeing it at the end releases
  // the nodes used below.
  _LINKED_LIST* owner = create_linked_list_with_buffer(0, 16, nullptr);
  buffer = owner->buffer;
  _LIST_HEAD head;
  // The head is an uninitialised local, so it must be cleared before the first push reads it.
  clear_list(&head);
  int a = 0, b = 0, c = 0;
  _LIST_NODE* na = new_pool_node(buffer);
  na->payload = &a;
  list_push_back(na, &head);
  EXPECT_EQ(head.first, na);
  EXPECT_EQ(head.last, na);
  list_push_front_value(&head, &b, buffer);
  _LIST_NODE* nc = new_pool_node(buffer);
  nc->payload = &c;
  list_push_back(nc, &head);
  EXPECT_EQ(payloads(head), (std::vector<void*>{&b, &a, &c}));
  list_reverse(&head);
  EXPECT_EQ(payloads(head), (std::vector<void*>{&c, &a, &b}));
  list_unlink(&head, head.last);
  EXPECT_EQ(payloads(head), (std::vector<void*>{&c, &a}));
  // Unlinking the final node has to update last as well, here back to the node of a.
  EXPECT_EQ(head.last->payload, &a);
  free_linked_list(owner);
}

TEST_F(LinkedListTest, SortedKeyListsStayAscendingAndUnique) {
  list_node_pool = create_blocked_array(sizeof(_INT_KEY_NODE));
  _INT_KEY_NODE* list = nullptr;
  // The second 5 is dropped, so five inserts leave four keys.
  for (int32_t key : {5, 3, 5, 9, 7}) sorted_list_insert(&list, key);
  EXPECT_EQ(keys(list), (std::vector<int32_t>{3, 5, 7, 9}));
  _INT_KEY_NODE* below7 = nullptr;
  // The limit itself is excluded: below 7 gives 3 and 5, and below the smallest key the copy stays
  // null.
  copy_keys_below(&below7, list, 7);
  EXPECT_EQ(keys(below7), (std::vector<int32_t>{3, 5}));
  _INT_KEY_NODE* below3 = nullptr;
  copy_keys_below(&below3, list, 3);
  EXPECT_EQ(below3, nullptr);
  // Frees the nodes of the three lists together, so their pointers must not be followed after
  // this.
  free_blocked_array(&list_node_pool);
}

}  // namespace
