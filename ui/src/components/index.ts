export { ActionList, type ActionListProps } from "./ActionList";
export { ActionRow, type ActionRowProps } from "./ActionRow";
export { Badge, type BadgeProps, type BadgeTone } from "./Badge";
export { Button, Spinner, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Card, type CardProps } from "./Card";
export { CardHeader, type CardHeaderProps } from "./CardHeader";
export { Checkbox, type CheckboxProps } from "./Checkbox";
export { Dialog, type DialogProps } from "./Dialog";
export { download_blob, download_file } from "./download";
export { read_file_text } from "./readFile";
export { EditDeleteButtons, type EditDeleteButtonsProps } from "./EditDeleteButtons";
export { EmptyState, type EmptyStateProps } from "./EmptyState";
export { ErrorNotice, type ErrorNoticeProps } from "./ErrorNotice";
export { FlagBadge, flag_class, type FlagBadgeProps } from "./FlagBadge";
export {
  BookmarkIcon,
  ChevronDownIcon,
  CrownIcon,
  EyeIcon,
  EyeOffIcon,
  IconBase,
  NetworkIcon,
  type IconProps,
} from "./Icons";
export { Radio, type RadioProps } from "./Radio";
export { Select, plain_input_style, type SelectOption, type SelectProps } from "./Select";
export { StatusToast, STATUS_SHOWN_MS, type StatusToastProps } from "./StatusToast";
export { Switch, type SwitchProps } from "./Switch";
export { TableHead, type TableColumn } from "./TableHead";
export { TextField, type TextFieldProps } from "./TextField";
export { ViewHeader, type ViewHeaderProps } from "./ViewHeader";
