-- =====================================================================================================
-- 07 · REALTIME: danh sách bảng phát thay đổi qua kênh realtime
-- =====================================================================================================

-- Every module publishes its own tables when it creates them; this list is the final net. A table is
-- touched only when it exists, and added only when it is not yet published, so the step runs again
-- safely and a table of a module not installed is simply skipped. Published tables send whole rows
-- with every change (replica identity full).
select public._publish_whole_rows(array[
  'battle_rooms', 'battle_participants', 'feedbacks', 'class_members', 'results', 'exam_assignments',
  'exam_extensions', 'student_reports', 'retake_requests', 'broadcasts', 'material_assignments',
  'material_reads', 'teacher_invites'
]);
