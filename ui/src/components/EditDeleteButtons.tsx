import { Button } from "./Button";

export type EditDeleteButtonsProps = {
  // What the row holds, named in each button's accessible label ("Edit …", "Delete …").
  name: string;
  onEdit: () => void;
  onDelete: () => void;
};

// The Edit and Delete buttons of one row of a list the user keeps.
export function EditDeleteButtons({ name, onEdit, onDelete }: EditDeleteButtonsProps) {
  return (
    <>
      <Button size="sm" variant="secondary" aria-label={`Edit ${name}`} onClick={onEdit}>
        Edit
      </Button>
      <Button size="sm" variant="ghost" aria-label={`Delete ${name}`} onClick={onDelete}>
        Delete
      </Button>
    </>
  );
}
